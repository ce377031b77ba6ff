/*
 * Builds every web and mail address the program uses from MakerSite(). SiteAddress strips trailing
 * slashes from the base and appends a path, and the fixed pages and the converter search go
 * through it. The support mailbox takes the host via SplitUrl, and the feedback mail adds a
 * percent-encoded subject.
 */
#include "update/site.h"

#include "core/product.h"
#include "update/http.h"

namespace {

// Percent-encodes everything but the characters a mail subject may carry as they are.
std::string PercentEncoded(const std::string& text) {
  // Indexed by each half of a byte, so a space (0x20) becomes "%20" and 0xE9 becomes "%E9".
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Going through unsigned char keeps c >> 4 within 0..15 for bytes above 0x7F.
  for (const unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string SiteAddress(const std::string& path) {
  std::string base = MakerSite();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

std::string VersionFileAddress() { return SiteAddress("/files/velmora.dat"); }
std::string HomepageAddress() { return SiteAddress("/velmora/"); }
std::string UninstallAddress() { return SiteAddress("/velmora/uninstall.html"); }

std::string ConverterSearchAddress(const std::string& from, const std::string& to) {
  return SiteAddress("/find/" + from + "-" + to + "/");
}

std::string SupportMailbox() {
  UrlParts parts;
  SplitUrl(MakerSite(), parts);
  std::string host = parts.host;
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  return "support@" + host;
}

std::string FeedbackMailto() {
  return "mailto:" + SupportMailbox() + "?subject=" + PercentEncoded(TitleText() + " Feedback");
}
