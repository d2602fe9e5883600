// The files the service answers with, built into the program so that no
// request makes it read a file: the page, the API's description and the
// example assessment.
#pragma once

#include <string_view>

namespace rehabcmg::cli::serve {

enum class EmbeddedFile {
  page_html,        // cli/serve/page/index.html
  page_script,      // cli/serve/page/page.js
  page_style,       // cli/serve/page/page.css
  openapi,          // docs/openapi.json
  example_table,    // examples/assessments.csv
  example_records,  // examples/assessments.txt
  example_xml,      // examples/assessment.xml
};

std::string_view embedded_file(EmbeddedFile file);

}  // namespace rehabcmg::cli::serve
