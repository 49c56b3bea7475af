// What the document tests share: multipart forms as the client sends them,
// the current year, and an issued reside certificate.
#pragma once

#include <string>
#include <vector>

#include "api/util/clock.h"
#include "tests/helpers/test_service.h"

namespace tamsu::testing {

struct FormPart {
  std::string name;
  std::string value;
  std::string filename = {};  // a file part when set
};

inline Reply post_form(const TestService& svc, const std::string& path, const std::vector<FormPart>& parts,
                       const std::string& token) {
  const std::string boundary = "----tamsu-docs-boundary-9f3";
  std::string body;
  for (const auto& p : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.filename.empty() || p.name == "file") body += "; filename=\"" + p.filename + "\"";
    body += "\r\n";
    if (p.name == "file") body += "Content-Type: application/octet-stream\r\n";
    body += "\r\n" + p.value + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return svc.raw(
      "POST", path, body,
      {{"Authorization", "Bearer " + token}, {"Content-Type", "multipart/form-data; boundary=" + boundary}});
}

inline std::string this_year() { return clock::today_text().substr(0, 4); }

inline json reside_fields(const std::string& name = "张三") {
  return {{"name", name},
          {"id_card", "430124198001011234"},
          {"address", "塔穗村一组 8 号"},
          {"purpose", "办理社保"}};
}

}  // namespace tamsu::testing
