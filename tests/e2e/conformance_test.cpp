// The outside TGA corpus through the real binary: every file with a reference
// decode, converted at quality 100 without chroma subsampling, matches it.
#include "engine/tga_test_util.h"
#include "support/support.h"

using namespace testing_support;

namespace {

TEST(Conformance, EveryReferencedFileConvertsWithinFortyDecibels) {
  TempDir out, runtime;
  int checked = 0;
  for (const tgatest::ReferenceCase& c : tgatest::ReferenceCases()) {
    const fs::path tga = tgatest::SharedTga(c.tga);
    SCOPED_TRACE(c.tga);
    const RunResult r = RunVelmora(
        {"-q", "-i", tga.string(), "-o", out.path(), "--jpg-quality=100", "--jpg-chroma=none"}, runtime.path());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string jpgPath = out / (tga.stem().string() + ".jpg");
    TestBitmap jpg(FreeImage_Load(FIF_JPEG, jpgPath.c_str(), JPEG_ACCURATE));
    TestBitmap ref(FreeImage_Load(FIF_PNG, c.reference.c_str(), 0));
    ASSERT_TRUE(jpg && ref);
    TestBitmap ref32(FreeImage_ConvertTo32Bits(ref.get()));
    TestBitmap jpg32(FreeImage_ConvertTo32Bits(jpg.get()));
    ASSERT_EQ(FreeImage_GetWidth(jpg.get()), FreeImage_GetWidth(ref.get()));
    ASSERT_EQ(FreeImage_GetHeight(jpg.get()), FreeImage_GetHeight(ref.get()));
    EXPECT_GE(tgatest::Psnr(tgatest::Pixels(jpg32.get()), tgatest::Pixels(ref32.get())), 40.0);
    ++checked;
  }
  EXPECT_GE(checked, 30);  // the corpus was found
}

}  // namespace
