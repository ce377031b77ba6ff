// Every address the program fetches or opens, derived from the maker's site
// (MakerSite(): the built-in address, or VELMORA_SITE when it is set).
#pragma once

#include <string>

// The site's base address followed by `path` (which begins with "/").
std::string SiteAddress(const std::string& path);
// The version file the update check fetches.
std::string VersionFileAddress();
// The program's page on the site.
std::string HomepageAddress();
// The page offered after uninstalling.
std::string UninstallAddress();
// The site's search for a converter from one extension to another.
std::string ConverterSearchAddress(const std::string& from, const std::string& to);
// "support@" and the site's host name without a leading "www.".
std::string SupportMailbox();
// A new mail to the support mailbox with the subject TitleText() + " Feedback".
std::string FeedbackMailto();
