// libjpeg's errors as return values: a fatal error jumps back to the caller's
// setjmp with its message, and warnings are not printed.
#pragma once

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Points `cinfo->err` at `errors`; the caller then calls setjmp(errors.jump).
template <typename Info>
void UseJpegErrorManager(Info& cinfo, JpegErrorManager& errors) {
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = [](j_common_ptr c) {
    auto* e = reinterpret_cast<JpegErrorManager*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
  };
  errors.pub.output_message = [](j_common_ptr) {};
}
