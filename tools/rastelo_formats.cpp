// rastelo-formats TEMPLATE OUTPUT: writes OUTPUT as TEMPLATE with the lists
// of formats filled in from the formats' declarations (readers/format.h), so
// that the files a desktop and a reader of the manual see name every format
// Rastelo reads, and no other. The build runs it on the desktop entry, the
// thumbnailer entry, the shared-mime-info types, the man pages and the
// packages' descriptions.
//
// Each {rastelo-formats:NAME} of the template is replaced:
//   mime-types  the formats' MIME types, each followed by ";" (MimeType=)
//   mime-xml    a <mime-type> element for each format
//   man-list    a .TP entry for each format: its extensions and its manual text
//   prose       the formats' names in the plural, as a sentence lists them
//               ("AFM text images, ..., and PicoQuant PTU photon files")
//   man-prose   the same in roff, each name followed by its endings and
//               companion file in parentheses; it ends the sentence (".")
//   name-words  the words of the formats' names that are names themselves
//               (those with a capital: "AFM", "SCALA", "Nanonis"), each
//               once and followed by ";" (the desktop entry's Keywords=)
// A line that holds a prose list is re-filled to lines of at most 72
// characters (the packages' descriptions; roff fills its lines anyway).

#include <algorithm>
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

// A format's name in the plural.
std::string Plural(const FormatDeclaration& format) {
  return format.plural.empty() ? std::string(format.name) + "s" : std::string(format.plural);
}

// Items as a sentence lists them: "a", "a and b", "a, b and c".
std::string Sentence(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t k = 0; k < items.size(); ++k)
    text.append(k == 0 ? "" : k + 1 == items.size() ? " and " : ", ").append(items[k]);
  return text;
}

std::string Prose() {
  std::vector<std::string> names;
  for (const FormatDeclaration* format : Formats()) names.push_back(Plural(*format));
  return Sentence(names);
}

// "SCALA count images (.tlf0, ..., with a .par file), ... and PicoQuant PTU
// photon files (.ptu)." in roff: the names roman, the endings bold.
std::string ManProse() {
  std::string roff;
  const auto formats = Formats();
  for (std::size_t k = 0; k < formats.size(); ++k) {
    const FormatDeclaration& format = *formats[k];
    std::vector<std::string> endings(format.extensions.begin(), format.extensions.end());
    if (!format.numberedStart.empty()) endings.push_back(".000\\(en.999");
    roff.append(k == 0 ? "" : k + 1 == formats.size() ? "and " : "").append(Plural(format));
    roff += "\n.RB (";
    for (std::size_t e = 0; e < endings.size(); ++e)
      roff.append(e == 0 ? " " : " \", \" ").append(endings[e]);
    if (!format.companion.empty())
      roff.append(" \", each with a \" ").append(format.companion).append(" \" file");
    else
      roff += " \"";
    roff.append(k + 1 == formats.size() ? ").\"\n" : "),\"\n");
  }
  if (!roff.empty()) roff.pop_back();
  return roff;
}

// The words of the names that hold a capital letter, once each.
std::string NameWords() {
  std::vector<std::string> words;
  for (const FormatDeclaration* format : Formats()) {
    std::istringstream name{std::string(format->name)};
    for (std::string word; name >> word;)
      if (std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
          std::find(words.begin(), words.end(), word) == words.end())
        words.push_back(word);
  }
  std::string list;
  for (const std::string& word : words) list.append(word).append(";");
  return list;
}

// A line re-filled at its blanks into lines of at most `width` characters
// (a longer word stands alone), each continuing with the first's indent.
std::string Fill(const std::string& line, std::size_t width) {
  const std::string indent = line.substr(0, line.find_first_not_of(' '));
  std::istringstream words(line);
  std::string text, current = indent;
  for (std::string word; words >> word;) {
    if (current.size() > indent.size() && current.size() + 1 + word.size() > width) {
      text.append(current).append("\n");
      current = indent;
    }
    current.append(current.size() > indent.size() ? " " : "").append(word);
  }
  return text + current;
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
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const std::pair<std::string_view, std::string> lists[] = {
      {"{rastelo-formats:mime-types}", MimeTypes()}, {"{rastelo-formats:mime-xml}", MimeXml()},
      {"{rastelo-formats:man-list}", ManList()},     {"{rastelo-formats:prose}", Prose()},
      {"{rastelo-formats:man-prose}", ManProse()},   {"{rastelo-formats:name-words}", NameWords()},
  };
  std::string filled;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const bool prose = line.find("{rastelo-formats:prose}") != std::string::npos;
    for (const auto& [marker, list] : lists)
      for (std::size_t at = line.find(marker); at != std::string::npos;
           at = line.find(marker, at + list.size()))
        line.replace(at, marker.size(), list);
    if (line.find("{rastelo-formats:") != std::string::npos) {
      std::fprintf(stderr, "rastelo-formats: %s names a list there is none of\n", argv[1]);
      return 1;
    }
    filled.append(prose ? Fill(line, 72) : line).append(lines.eof() ? "" : "\n");
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << filled;
  return out.flush() ? 0 : 1;
}
