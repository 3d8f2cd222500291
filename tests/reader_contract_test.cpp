// The one contract of the readers: every format reads through
// ReadByExtension into the record of its row's kind, hands over header
// values only when asked, and says "cannot read" in one way (CannotRead),
// apart from errors in a file it could open.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "heightmap/filename.h"
#include "readers/format.h"
#include "readers/readertable.h"
#include "testutil.h"
#include "tools/generators.h"

namespace rastelo {
namespace {

using testing::TempDir;

// The record alternative a row's data kind promises.
bool HoldsKind(const LoadedRecord& record, DataKind kind) {
  switch (kind) {
    case DataKind::Double:
    case DataKind::Stp:
      return std::holds_alternative<TSTPDouble>(record);
    case DataKind::Long:
      return std::holds_alternative<TSTPLong>(record);
    case DataKind::Word:
      return std::holds_alternative<TSTPWord>(record) || std::holds_alternative<TSCA>(record);
    case DataKind::None:
      break;
  }
  return false;
}

TEST(ReaderContract, EveryFormatReadsIntoTheRecordOfItsRow) {
  TempDir dir;
  for (const gen::Generator& generator : gen::kGenerators) {
    SCOPED_TRACE(generator.kind);
    const std::string file = generator.generate(dir / std::string(generator.kind), {});
    for (const bool wantFields : {false, true}) {
      const ReadResult read = ReadByExtension({file, {}, wantFields});
      ASSERT_NE(read.reader, nullptr);
      EXPECT_EQ(read.reader, FindReaderOf(file));
      EXPECT_TRUE(HoldsKind(read.record, read.reader->kind));
      // Every format but the AFM text (whose header has no named values)
      // gives the values it used, and only when asked.
      EXPECT_EQ(!read.fields.empty(), wantFields && read.reader->extension != ".plt");
    }
  }
}

TEST(ReaderContract, AFileThatCannotBeReadIsCannotReadWithItsReason) {
  TempDir dir;
  testing::WriteFile(dir / "orphan.tf0", std::string(2, '\0'));
  testing::WriteFile(dir / "orphan.tlf1", std::string(4, '\0'));
  testing::WriteFile(dir / "orphan01b.dat", std::string(2, '\0'));
  testing::WriteFile(dir / "short.pt3", "PicoHarp 300");
  struct Case {
    std::string file;
    std::string reason;  // what the reason starts with
  };
  for (const Case& c : {
           Case{dir / "orphan.tf0", '"' + dir / "orphan.par" + "\": parameter file: "},
           Case{dir / "orphan.tlf1", '"' + dir / "orphan.par" + "\": parameter file: "},
           Case{dir / "orphan01b.dat", '"' + dir / "orphan01.sca" + '"'},
           Case{dir / "short.pt3", ""},
       }) {
    SCOPED_TRACE(c.file);
    try {
      ReadByExtension({c.file, {}});
      ADD_FAILURE() << "read";
    } catch (const CannotRead& unreadable) {
      EXPECT_EQ(unreadable.reason().substr(0, c.reason.size()), c.reason);
      EXPECT_EQ(std::string(unreadable.what()), CantReadText(unreadable.reason()));
    }
  }
  EXPECT_EQ(CantReadText(""), "Cant read file");
  EXPECT_EQ(CantReadText("why"), "Cant read file: why");
}

// A missing file is said so in one text by every reader of an image, the
// older ones' "cannot open the file", whatever the format and ending: the
// file is made with its companions and then taken away. The photon files
// are files their reader cannot read at all, as a PT3 file that cannot be
// opened has always been ("Cant read file", and the run goes on).
TEST(ReaderContract, EveryReaderSaysAMissingFileIsMissingInOneText) {
  TempDir dir;
  int formats = 0;
  for (const FormatDeclaration* format : Formats()) {
    SCOPED_TRACE(format->name);
    const std::string example(format->example);
    const std::string made =
        gen::FindGenerator(format->generator)->generate(dir / SplitName(example).Name, {});
    std::filesystem::remove(made);
    const SplitFileName split = SplitName(made);
    std::vector<std::string> endings(format->extensions.begin(), format->extensions.end());
    if (!format->numberedStart.empty()) endings.push_back(".007");
    for (const std::string& ending : endings) {
      const std::string missing = split.Path + split.Name + ending;
      if (std::filesystem::exists(missing)) continue;  // a companion of that ending
      SCOPED_TRACE(missing);
      const std::string quoted = '"' + missing + '"';
      try {
        ReadByExtension({missing, {}});
        ADD_FAILURE() << "read";
      } catch (const CannotRead& unreadable) {
        EXPECT_TRUE(format->photons) << unreadable.what();
        EXPECT_EQ(unreadable.reason(), quoted + ": No such file or directory");
      } catch (const Error& error) {
        EXPECT_FALSE(format->photons);
        EXPECT_EQ(std::string(error.what()),
                  quoted + ": cannot open the file: No such file or directory");
      }
    }
    ++formats;
  }
  EXPECT_EQ(formats, static_cast<int>(Formats().size()));
}

// A file of no known kind, and errors in a file the reader could open, are
// not "cannot read".
TEST(ReaderContract, OtherFailuresAreErrorsOfTheirOwn) {
  TempDir dir;
  EXPECT_THROW(ReadByExtension({dir / "notes.doc", {}}), UnknownFileType);
  try {
    ReadByExtension({dir / "notes.doc", {}});
  } catch (const UnknownFileType& error) {
    EXPECT_STREQ(error.what(), "not a file type Rastelo reads");
  }
  testing::WriteFile(dir / "bad.plt", "AFM\n");
  const std::string stp = gen::GenerateStp(dir / "cut", {});
  std::filesystem::resize_file(stp, 40);
  for (const std::string& file : {dir / "missing.plt", dir / "missing.stp", dir / "bad.plt", stp}) {
    SCOPED_TRACE(file);
    try {
      ReadByExtension({file, {}});
      ADD_FAILURE() << "read";
    } catch (const CannotRead&) {
      ADD_FAILURE() << "CannotRead";
    } catch (const Error&) {
    }
  }
}

// The declarations every list of formats is made from hold together: one
// format per extension, lower case with its dot; distinct MIME types and
// dialog rows; and a generator that makes the format's example, read by
// the format itself.
TEST(ReaderContract, TheFormatsDeclarationsHoldTogether) {
  TempDir dir;
  std::set<std::string_view> extensions, types;
  std::set<int> rows;
  for (const FormatDeclaration* format : Formats()) {
    SCOPED_TRACE(format->name);
    EXPECT_FALSE(format->extensions.empty());
    for (std::string_view extension : format->extensions) {
      EXPECT_TRUE(extensions.insert(extension).second) << extension << " is taken";
      // Appended, not added: GCC 12 warns falsely of the insert that
      // operator+ inlines (-Wrestrict).
      EXPECT_EQ(SplitName(std::string("a").append(extension)).Extension, extension);
      EXPECT_EQ(FindReader(extension)->format, format);
    }
    EXPECT_TRUE(types.insert(format->mime.type).second) << format->mime.type;
    EXPECT_FALSE(format->mime.comment.empty());
    // A start text of the file types (the magic, or that of the numbered
    // endings, which have no glob) comes with its priority.
    EXPECT_EQ(format->mime.magic.empty() && format->numberedStart.empty(),
              format->mime.magicPriority == 0);
    // At most one format takes the numbered endings: the first would win.
    if (!format->numberedStart.empty()) {  // braces: EXPECT_TRUE is an if of its own
      EXPECT_TRUE(extensions.insert(kNumberedGlob).second);
    }
    if (format->dialog.position > 0) {
      EXPECT_TRUE(rows.insert(format->dialog.position).second);
      EXPECT_FALSE(format->dialog.label.empty());
    }
    EXPECT_FALSE(format->manual.empty());
    const gen::Generator* generator = gen::FindGenerator(format->generator);
    ASSERT_NE(generator, nullptr) << "no generator " << format->generator;
    const std::string example(format->example);
    const std::string made = generator->generate(dir / SplitName(example).Name, {});
    EXPECT_EQ(std::filesystem::path(made).filename(), example);
    EXPECT_EQ(ReadByExtension({made, {}}).reader->format, format);
  }
  EXPECT_EQ(extensions.size(), ReaderTable().size());
}

// A format that declares the rule of its Z amplitude states, by that rule,
// the very text its reader gives its example: an image of other samples
// (Python's dataclasses.replace) gets the text a file of them would.
TEST(ReaderContract, TheDeclaredZAmplitudeIsTheReaders) {
  TempDir dir;
  int declared = 0;
  for (const FormatDeclaration* format : Formats()) {
    if (!format->rangeText) continue;
    SCOPED_TRACE(format->name);
    ++declared;
    const std::string example(format->example);
    const std::string made =
        gen::FindGenerator(format->generator)->generate(dir / SplitName(example).Name, {});
    const ReadResult read = ReadByExtension({made, {}, true});
    const bool metres = SampleUnit(*format, read.fields) == "m";
    std::visit(
        [&](const auto& record) {
          if constexpr (requires { record.ZWert; }) {
            const auto text = format->rangeText(static_cast<double>(record.Min),
                                                static_cast<double>(record.Max), metres);
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, record.ZWert);
          } else {
            ADD_FAILURE() << "no record";
          }
        },
        read.record);
  }
  EXPECT_GE(declared, 4) << "SCALA counts and topography, SCAN, PT3, STP heights";
}

}  // namespace
}  // namespace rastelo
