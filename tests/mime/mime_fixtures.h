// Small builders for encoded test mail: the encodings themselves come from GLib and
// GMime, so a test never checks our decoding against an encoder of our own.
#pragma once

#include <glib.h>

#include <string>

namespace mimetest {

inline std::string Base64(const std::string& bytes, bool lineBreaks = true) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  if (!lineBreaks) return text;
  std::string folded;
  for (size_t at = 0; at < text.size(); at += 76) folded += text.substr(at, 76) + "\r\n";
  return folded;
}

// A message of headers (each ending CR LF) and a body.
inline std::string Mail(const std::string& headers, const std::string& body) {
  return "From: someone@example.org\r\nDate: Thu, 04 Mar 2004 10:11:12 +0100\r\n" + headers +
         "\r\n" + body;
}

inline std::string Part(const std::string& boundary, const std::string& headers,
                        const std::string& body) {
  return "--" + boundary + "\r\n" + headers + "\r\n" + body + "\r\n";
}

inline std::string Multipart(const std::string& boundary, const std::string& parts,
                             const std::string& subtype = "mixed") {
  return "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"\r\n\r\n" + parts +
         "--" + boundary + "--\r\n";
}

}  // namespace mimetest
