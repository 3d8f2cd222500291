// rastelo-formats TEMPLATE OUTPUT: writes OUTPUT as TEMPLATE with the lists
// of formats filled in from the formats' declarations (readers/format.h), so
// that the files a desktop and a reader of the manual see name every format
// Rastelo reads, and no other. The build runs it on the desktop entry, the
// thumbnailer entry, the shared-mime-info types and the man page.
//
// Each {rastelo-formats:NAME} of the template is replaced:
//   mime-types  the formats' MIME types, each followed by ";" (MimeType=)
//   mime-xml    a <mime-type> element for each format
//   man-list    a .TP entry for each format: its extensions and its manual text

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "readers/format.h"

namespace {

using rastelo::FormatDeclaration;
using rastelo::Formats;

std::string MimeTypes() {
  std::string list;
  for (const FormatDeclaration* format : Formats()) list.append(format->mime.type).append(";");
  return list;
}

// A note as an XML comment of `indent` blanks, its lines aligned.
std::string Comment(std::string_view note, const std::string& indent) {
  std::string text = indent + "<!-- ";
  for (char c : note) text += c == '\n' ? "\n" + indent + "     " : std::string(1, c);
  return text + " -->\n";
}

// A text as the value of a shared-mime-info string match: its C escapes
// (a backslash doubled) and XML's.
std::string MagicValue(std::string_view text) {
  std::string value;
  for (char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '&':
        value += "&amp;";
        break;
      case '<':
        value += "&lt;";
        break;
      case '>':
        value += "&gt;";
        break;
      case '"':
        value += "&quot;";
        break;
      default:
        value += c;
    }
  }
  return value;
}

std::string MimeXml() {
  std::ostringstream xml;
  bool first = true;
  for (const FormatDeclaration* format : Formats()) {
    const rastelo::MimeDeclaration& mime = format->mime;
    if (!first) xml << "\n";
    first = false;
    if (!mime.note.empty()) xml << Comment(mime.note, "  ");
    xml << "  <mime-type type=\"" << mime.type << "\">\n"
        << "    <comment>" << mime.comment << "</comment>\n"
        << "    <generic-icon name=\"image-x-generic\"/>\n";
    // The numbered endings have no glob: their start text alone tells
    // their files (readers/format.h, numberedStart).
    std::vector<std::string_view> starts;
    if (!mime.magic.empty()) starts.push_back(mime.magic);
    if (!format->numberedStart.empty() && format->numberedStart != mime.magic)
      starts.push_back(format->numberedStart);
    if (!starts.empty()) {
      xml << "    <magic priority=\"" << mime.magicPriority << "\">\n";
      for (std::string_view start : starts)
        xml << "      <match type=\"string\" offset=\"0\" value=\"" << MagicValue(start)
            << "\"/>\n";
      xml << "    </magic>\n";
    }
    for (std::string_view extension : format->extensions) {
      xml << "    <glob pattern=\"*" << extension << "\"";
      if (mime.globWeight > 0) xml << " weight=\"" << mime.globWeight << "\"";
      xml << "/>\n";
    }
    xml << "  </mime-type>\n";
  }
  std::string text = xml.str();
  if (!text.empty()) text.pop_back();  // the template's line ends it
  return text;
}

std::string ManList() {
  std::string roff;
  for (const FormatDeclaration* format : Formats()) {
    roff += ".TP\n";
    std::vector<std::string> endings(format->extensions.begin(), format->extensions.end());
    // The numbered endings once, as a range (roff's en dash).
    if (!format->numberedStart.empty()) endings.push_back(".000\\(en.999");
    if (endings.size() == 1) {
      roff.append(".B ").append(endings[0]);
    } else {
      roff += ".BR";
      for (std::size_t k = 0; k < endings.size(); ++k)
        roff.append(k == 0 ? " " : " \", \" ").append(endings[k]);
    }
    roff.append("\n").append(format->manual).append("\n");
  }
  if (!roff.empty()) roff.pop_back();
  return roff;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rastelo-formats TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "rastelo-formats: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text(std::istreambuf_iterator<char>(in), {});
  const std::pair<std::string_view, std::string> lists[] = {
      {"{rastelo-formats:mime-types}", MimeTypes()},
      {"{rastelo-formats:mime-xml}", MimeXml()},
      {"{rastelo-formats:man-list}", ManList()},
  };
  for (const auto& [marker, list] : lists)
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + list.size()))
      text.replace(at, marker.size(), list);
  if (text.find("{rastelo-formats:") != std::string::npos) {
    std::fprintf(stderr, "rastelo-formats: %s names a list there is none of\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  return out.flush() ? 0 : 1;
}
