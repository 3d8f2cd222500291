// Pictures drawn by rastelo-convert --bmp, --png and --map, without a window
// and without any display: what a person would look for in them, that they
// equal what the viewer window saves for the same file at the same size,
// that parallel and sharded runs draw the same bytes as one serial run, where
// they are written, how a run fails when a picture cannot be drawn, and that
// the drawing's libraries are loaded only for the pictures that need them.
#include <GL/gl.h>
#include <malloc.h>
#include <sys/wait.h>

#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dialog_fakes.h"
#include "picture_files.h"
#include "pngread.h"
#include "readers/pt3layout.h"
#include "viewer/gl/filepicture.h"
#include "viewer/gl/savepicture.h"
#include "viewer/window/surfaceview.h"
#include "viewer/window/tform2.h"
#include "viewer_fakes.h"

namespace rastelo::picture {
namespace {

using testing::CommandRun;
using testing::Exists;
using testing::Shell;
using testing::TempDir;

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// rastelo-convert as a user runs it, but with no display to reach: the
// pictures must not need one.
CommandRun Convert(const std::string& arguments) {
  return Shell("env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY " + std::string(RASTELO_CONVERT) +
               " " + arguments + " 2>&1");
}

// A sample file of one of rastelo-gen's kinds; returns its path.
std::string Generate(const TempDir& dir, const std::string& kind, const std::string& stem,
                     const std::string& extension) {
  const CommandRun run = Shell(std::string(RASTELO_GEN) + " " + kind + " " + Quoted(dir / stem) +
                               " --size 96x80 --records 20000 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  return dir / (stem + extension);
}

using testing::ScriptedDialogs;

// Where a colour of the height scale lies in a picture: the mean position of
// its pixels.
struct Place {
  double x = 0, y = 0;
  int pixels = 0;
};
Place PlaceOf(const Picture& p, Colour colour) {
  Place place;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (Classify(p.At(x, y)) == colour) {
        place.x += x;
        place.y += y;
        ++place.pixels;
      }
  if (place.pixels > 0) {
    place.x /= place.pixels;
    place.y /= place.pixels;
  }
  return place;
}

// The mean distance of the pixels of `colour` from a point.
double MeanDistance(const Picture& p, Colour colour, const Place& from) {
  double sum = 0;
  int pixels = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (Classify(p.At(x, y)) == colour) {
        sum += std::hypot(x - from.x, y - from.y);
        ++pixels;
      }
  return pixels > 0 ? sum / pixels : 0;
}

int PurpleInTitleLine(const Picture& p) {
  return Count(p, 0, 0, p.width, 40, [](Rgb c) { return Classify(c) == Colour::Purple; });
}

TEST(ConvertBmp, TiltedPlaneRunsFromBlueToWhiteWithCaptionsAndTitle) {
  TempDir dir;
  const std::string file =
      WriteShape(dir / "plane.stp", 80, 60, [](auto column, auto) { return Plane(column, 80); });
  const CommandRun run = Convert("--bmp " + Quoted(file));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("plane.stp -> " + dir / "plane.bmp"), std::string::npos) << run.output;
  const Picture p = ReadPicture(dir / "plane.bmp");
  EXPECT_EQ(p.width, 582);  // the viewer's view
  EXPECT_EQ(p.height, 495);

  // The plane rises along its columns, so the scale's colours lie one after
  // the other along the slope: along the line from the blue end to the
  // white end they come in the order of the heights.
  const Place blue = PlaceOf(p, Colour::Blue), white = PlaceOf(p, Colour::White);
  const double dx = white.x - blue.x, dy = white.y - blue.y;
  double previous = -1;
  for (Colour c : {Colour::Blue, Colour::Green, Colour::Yellow, Colour::Red, Colour::White}) {
    const Place place = PlaceOf(p, c);
    EXPECT_GT(place.pixels, 500) << Name(c);
    const double along = ((place.x - blue.x) * dx + (place.y - blue.y) * dy) / (dx * dx + dy * dy);
    EXPECT_GT(along, previous) << Name(c) << " is not above the colour before it";
    previous = along;
  }
  EXPECT_GT(std::hypot(dx, dy), 100) << "the low and the high end lie apart";
  EXPECT_GT(PurpleInTitleLine(p), 30) << "title";
  EXPECT_GT(Count(p, Colour::Dark), 300) << "captions";
}

TEST(ConvertBmp, BumpIsWhiteOnTopAndBlueAtItsFoot) {
  TempDir dir;
  const std::string file =
      WriteShape(dir / "bump.stp", 101, 101, [](auto c, auto r) { return Bump(c, r, 101); });
  const CommandRun run = Convert("--bmp " + Quoted(file));
  ASSERT_EQ(run.status, 0) << run.output;
  const Picture p = ReadPicture(dir / "bump.bmp");
  // From the top of the bump down to its foot the colours go from white to
  // blue, in rings ever farther from the top.
  const Place top = PlaceOf(p, Colour::White);
  double previous = -1;
  for (Colour c : {Colour::White, Colour::Red, Colour::Yellow, Colour::Green, Colour::Blue}) {
    const double distance = MeanDistance(p, c, top);
    EXPECT_GT(distance, previous) << Name(c) << " lies nearer the top than the colour above it";
    previous = distance;
  }
}

TEST(ConvertBmp, FlatImageIsAllBlueAndViewSizeSetsThePicturesSize) {
  TempDir dir;
  const std::string file = WriteShape(dir / "flat.stp", 50, 50, [](auto, auto) { return 0.0; });
  const CommandRun run = Convert("--bmp --view-size 300x200 " + Quoted(file));
  ASSERT_EQ(run.status, 0) << run.output;
  const Picture p = ReadPicture(dir / "flat.bmp");
  EXPECT_EQ(p.width, 300);
  EXPECT_EQ(p.height, 200);
  EXPECT_GT(Count(p, Colour::Blue), 1000);
  for (Colour c : {Colour::Green, Colour::Yellow, Colour::Red})
    EXPECT_EQ(Count(p, c), 0) << Name(c);
}

// The window's own picture of a file, saved with "Save as BMP" right after
// opening it, as a double click in the main list opens it.
class WindowAndConverter : public ::testing::Test {
 protected:
  TempDir dir;
  testing::FakeMainWindow main;
  ScriptedDialogs dialogs;
  TForm2 form{main};

  WindowAndConverter() { form.SetDialogs(dialogs); }

  Picture SavedByWindow(const std::string& file) {
    main.files = {file};
    main.aktFile = 0;
    form.ShowFile(file);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text.toStdString();
    const std::string name = dir / "window.bmp";
    dialogs.savesToChoose = {name};
    QTest::mouseClick(form.findChild<QPushButton*>("savebmp"), Qt::LeftButton);
    return ReadPicture(name);
  }
};

TEST_F(WindowAndConverter, ConvertersPictureEqualsTheWindowsSavedPicture) {
  struct Case {
    const char* kind;  // a kind of rastelo-gen, or "bump" for a WSxM bump
    const char* extension;
    const char* picture;  // the name --bmp gives it
  };
  const Case cases[] = {
      {"bump", ".stp", "bump.bmp"},
      {"afm", ".plt", "afm.bmp"},  // a height factor of its own and captions in µm
      {"scala-topo", ".tf0", "scala-topo.tf0.bmp"},
      {"scan", ".dat", "scanb.dat.bmp"},
      {"pt3", ".pt3", "pt3.pt3.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string kind = c.kind;
    const std::string file =
        kind == "bump"   ? WriteShape(dir / "bump.stp", 101, 101,
                                      [](auto column, auto row) { return Bump(column, row, 101); })
        : kind == "scan" ? Generate(dir, kind, "scanb", c.extension)
                         : Generate(dir, kind, kind, c.extension);
    const Picture window = SavedByWindow(file);
    const std::string out = dir / "out";
    std::filesystem::create_directories(out);
    const CommandRun run =
        Convert("--bmp --png -o " + Quoted(out) + " --view-size " + std::to_string(window.width) +
                "x" + std::to_string(window.height) + " " + Quoted(file));
    ASSERT_EQ(run.status, 0) << run.output;
    const Picture converted = ReadPicture(out + "/" + c.picture);
    ASSERT_EQ(converted.width, window.width);
    ASSERT_EQ(converted.height, window.height);
    // The same code draws both, the captions and the title in the same
    // glyphs; only the framebuffers differ.
    EXPECT_LE(Differing(window, converted), window.width * window.height / 1000);
    EXPECT_GT(Count(converted, Colour::Dark), 300) << "captions";
    // The PNG holds the BMP's pixels.
    std::string png = out + "/" + c.picture;
    png.replace(png.size() - 4, 4, ".png");
    const testing::PngPicture same = testing::ReadPng(png);
    ASSERT_TRUE(same.ok) << png;
    ASSERT_EQ(same.width, converted.width);
    ASSERT_EQ(same.height, converted.height);
    int differing = 0;
    for (int y = 0; y < same.height; ++y)
      for (int x = 0; x < same.width; ++x) {
        const std::uint8_t* p = same.At(x, y);
        differing += converted.At(x, y) != Rgb{p[0], p[1], p[2]};
      }
    EXPECT_EQ(differing, 0) << "the PNG and the BMP differ";
  }
}

// Several inputs of several kinds, in one folder.
std::vector<std::string> SomeInputs(const TempDir& dir) {
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i)
    files.push_back(WriteShape(dir / ("bump" + std::to_string(i) + ".stp"), 40 + 20 * i, 50,
                               [i](auto c, auto r) { return Bump(c, r, 40 + 20 * i); }));
  files.push_back(Generate(dir, "afm", "afm", ".plt"));
  files.push_back(Generate(dir, "scala-count", "count", ".tlf0"));
  files.push_back(Generate(dir, "pt3", "photons", ".pt3"));
  return files;
}

// The pictures of a folder by name, with their bytes.
std::vector<std::pair<std::string, std::string>> Pictures(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> pictures;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".bmp" || entry.path().extension() == ".png")
      pictures.emplace_back(entry.path().filename(), testing::ReadFile(entry.path()));
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

TEST(ConvertBmp, ParallelAndShardedRunsDrawTheSerialRunsPictures) {
  TempDir dir;
  std::string inputs;
  for (const std::string& file : SomeInputs(dir)) inputs += " " + Quoted(file);
  auto runInto = [&](const std::string& name, const std::string& options) {
    const std::string out = dir / name;
    std::filesystem::create_directories(out);
    const CommandRun run = Convert("--bmp --png --map -o " + Quoted(out) + " " + options + inputs);
    EXPECT_EQ(run.status, 0) << options << "\n" << run.output;
    return out;
  };
  const auto serial = Pictures(runInto("serial", ""));
  ASSERT_EQ(serial.size(), 18u);
  // More jobs than the machine has processors, and so views to draw with.
  EXPECT_EQ(Pictures(runInto("jobs", "-j 3")), serial);
  EXPECT_EQ(Pictures(runInto("many", "-j 9")), serial);
  // Two shares side by side into one folder.
  const std::string shares = dir / "shares";
  std::filesystem::create_directories(shares);
  const std::string command =
      std::string(RASTELO_CONVERT) + " --bmp --png --map -o " + Quoted(shares);
  const CommandRun both = Shell("( " + command + " --shard 1/2" + inputs + " & " + command +
                                " --shard 2/2" + inputs + " & wait ) 2>&1");
  EXPECT_EQ(Pictures(shares), serial) << both.output;
}

TEST(ConvertBmp, PicturesAreNamedAsTheStpOutputsAndGoWhereTheyGo) {
  TempDir dir;
  const std::string stp = WriteShape(dir / "a.stp", 20, 20, [](auto, auto) { return 0.5; });
  const std::string stpBytes = testing::ReadFile(stp);
  Generate(dir, "afm", "b", ".plt");
  Generate(dir, "scala-topo", "c", ".tf0");
  std::filesystem::create_directories(dir / "out");
  struct Case {
    const char* options;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"", {dir / "a.bmp", dir / "b.stp", dir / "b.bmp", dir / "c.tf0.stp", dir / "c.tf0.bmp"}},
      {"--txt -o out",
       {dir / "out/a.txt", dir / "out/a.bmp", dir / "out/b.txt", dir / "out/b.bmp",
        dir / "out/c.txt", dir / "out/c.tf0.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const CommandRun run = Shell("cd " + Quoted(dir.path()) + " && " + RASTELO_CONVERT + " --bmp " +
                                 c.options + " a.stp b.plt c.tf0 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& file : c.written) EXPECT_TRUE(Exists(file)) << file;
  }
  EXPECT_EQ(testing::ReadFile(stp), stpBytes) << "the STP input is only read";
}

TEST(ConvertBmp, FileWhosePictureFailsHasFailedWithTheReason) {
  TempDir dir;
  const std::string plt = Generate(dir, "afm", "b", ".plt");
  // A folder where the picture should go: the STP output is written, the
  // picture cannot be.
  std::filesystem::create_directories(dir / "b.bmp");
  // An input named as another file's picture is not written over.
  const std::string stp = WriteShape(dir / "c.stp", 20, 20, [](auto, auto) { return 0.5; });
  const std::string cBmp = dir / "c.bmp";
  testing::WriteFile(cBmp, "a picture of the user's");
  // A damaged file: its map fails, and an earlier map of the name stays.
  const std::string broken = dir / "d.plt";
  testing::WriteFile(broken, "AFM height image\nColumns: 99999999\n");
  testing::WriteFile(dir / "d.map.png", "an earlier map");
  const CommandRun run = Convert("--bmp --map " + Quoted(plt) + " " + Quoted(stp) + " " +
                                 Quoted(cBmp) + " " + Quoted(broken));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(testing::ReadFile(dir / "d.map.png"), "an earlier map");
  EXPECT_NE(run.output.find(broken + ": error: "), std::string::npos) << run.output;
  EXPECT_TRUE(Exists(dir / "b.stp"));
  // The map that could be written was, and the line says so.
  EXPECT_TRUE(Exists(dir / "b.map.png"));
  EXPECT_NE(run.output.find(plt + ": error: converted to " + dir / "b.stp" + ", " +
                            dir / "b.map.png" + ", but no picture: \"" + dir / "b.bmp" + "\": "),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(stp + ": error: no picture: the picture \"" + cBmp +
                            "\" would replace the input"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(testing::ReadFile(cBmp), "a picture of the user's");
  EXPECT_NE(run.output.find("4 of 4 files not converted"), std::string::npos) << run.output;
}

TEST(ConvertBmp, PhotonsOnAnIllegalChannelAreCountedOnceAndNotPrintedByThePicture) {
  TempDir dir;
  const std::string pt3 = Generate(dir, "pt3", "photons", ".pt3");
  // Records 1, 2 and 3: channel 0 in the top four bits.
  std::string bytes = testing::ReadFile(pt3);
  for (std::size_t record = 0; record < 3; ++record)
    for (std::size_t k = 0; k < pt3::kRecordBytes; ++k)
      bytes[pt3::kRecordsOffset + pt3::kRecordBytes * record + k] = k == 0 ? char(record + 1) : 0;
  testing::WriteFile(pt3, bytes);
  const CommandRun run =
      Shell(std::string(RASTELO_CONVERT) + " --bmp " + Quoted(pt3) + " 2>" + dir / "log");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "") << "standard output";
  EXPECT_NE(testing::ReadFile(dir / "log").find(pt3 + ": 3 photon records on an illegal channel\n"),
            std::string::npos)
      << testing::ReadFile(dir / "log");
  EXPECT_TRUE(Exists(dir / "photons.pt3.bmp"));
}

TEST(ConvertBmp, NonsenseViewSizesAreUsageErrors) {
  TempDir dir;
  const std::string stp = WriteShape(dir / "a.stp", 20, 20, [](auto, auto) { return 0.5; });
  for (const char* size : {"0x495", "582x0", "582", "582x", "x495", "-5x10", "582x495x3", "5.5x10",
                           "8193x100", "100x8193", "99999999999x1", "abc"}) {
    SCOPED_TRACE(size);
    const CommandRun run = Convert("--bmp --view-size " + std::string(size) + " " + Quoted(stp));
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("WxH"), std::string::npos) << run.output;
  }
  for (const char* options :
       {"--map --map-size 0x10", "--map --map-size 100", "--map --palette jet",
        "--map --palette ''", "--map-size 10x10", "--palette grey", "--view-size 100x100",
        "--map --view-size 100x100"}) {
    SCOPED_TRACE(options);
    const CommandRun run = Convert(std::string(options) + " " + Quoted(stp));
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_FALSE(Exists(dir / "a.map.png"));
  }
  EXPECT_EQ(Convert("--bmp --view-size 1x8192 " + Quoted(stp)).status, 0);
  EXPECT_EQ(testing::ReadFile(dir / "a.bmp").size(), 54u + 1 * 8192 * 4);
  EXPECT_EQ(Convert("--png --view-size 100x100 " + Quoted(stp)).status, 0);
  EXPECT_EQ(testing::ReadPng(dir / "a.png").width, 100);
}

// A conversion without pictures, and one with maps, loads none of the
// libraries of OpenGL, EGL or X, and so works where they are missing; the
// view's pictures load them. A program whose drawing module cannot be
// loaded says so before converting anything.
TEST(ConvertBmp, DrawingLibrariesAreLoadedOnlyForTheViewsPictures) {
  TempDir dir;
  const std::string plt = Generate(dir, "afm", "b", ".plt");
  auto loaded = [&](const std::string& options) {
    const CommandRun run =
        Shell("env -u DISPLAY LD_DEBUG=files " + std::string(RASTELO_CONVERT) + " " + options +
              " -o " + Quoted(dir.path()) + " " + Quoted(plt) + " 2>&1");
    EXPECT_EQ(run.status, 0) << options << run.output.substr(run.output.size() - 300);
    std::vector<std::string> libraries;
    for (const char* name : {"libEGL", "libOpenGL", "libGL.", "libGLX", "libX11", "libxcb"})
      if (run.output.find(std::string("file=") + name) != std::string::npos)
        libraries.push_back(name);
    return libraries;
  };
  EXPECT_EQ(loaded(""), std::vector<std::string>{});
  EXPECT_EQ(loaded("--txt --map"), std::vector<std::string>{});
  const auto drawing = loaded("--png");
  EXPECT_NE(std::find(drawing.begin(), drawing.end(), "libEGL"), drawing.end());

  // A copy of the program without its module beside it.
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::copy_file(RASTELO_CONVERT, dir / "bin/rastelo-convert");
  const CommandRun run = Shell(Quoted(dir / "bin/rastelo-convert") + " --bmp -o " +
                               Quoted(dir / "bin") + " " + Quoted(plt) + " 2>&1");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("rastelo-convert: --bmp: cannot load the drawing module"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(Exists(dir / "bin/b.stp")) << "nothing is converted";
  const CommandRun plain = Shell(Quoted(dir / "bin/rastelo-convert") + " --map -o " +
                                 Quoted(dir / "bin") + " " + Quoted(plt) + " 2>&1");
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_TRUE(Exists(dir / "bin/b.map.png"));
}

// Views drawing on several threads at once, each in a context of its own,
// draw what one view draws alone, and nothing crashes: the software renderer
// reads the command scenes of every context of the display whenever one of
// them reads pixels or uploads a glyph or a buffer, so an unguarded second
// thread drawing meanwhile ended the program (in most runs of this test).
// Pictures of files drawn by FilePictures from many threads are the same.
TEST(ConvertBmp, ViewsOnSeveralThreadsDrawWhatOneViewDraws) {
  // The threads share one malloc arena, as they may in rastelo-convert: a
  // block one thread frees is then soon reused by another, so that a read of
  // freed memory finds garbage and crashes instead of passing unseen.
  mallopt(M_ARENA_MAX, 1);
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    const CommandRun run =
        Shell(std::string(RASTELO_GEN) + " afm --seed " + std::to_string(i) + " --size 256x256 " +
              Quoted(dir / ("a" + std::to_string(i))) + " 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    files.push_back(dir / ("a" + std::to_string(i) + ".plt"));
  }
  constexpr int kWidth = 582, kHeight = 495;
  std::vector<std::string> alone;
  {
    OffscreenView view(kWidth, kHeight);
    for (std::size_t f = 0; f < files.size(); ++f) {
      const std::string png = dir / ("alone" + std::to_string(f) + ".png");
      SaveFilePicture(view, files[f], {"", png});
      alone.push_back(testing::ReadFile(png));
    }
  }
  constexpr int kThreads = 8, kRounds = 3;
  auto pictureOf = [&](const std::string& how, int thread, int round, std::size_t f) {
    return dir / (how + std::to_string(thread) + "-" + std::to_string(round) + "-" +
                  std::to_string(f) + ".png");
  };
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        OffscreenView view(kWidth, kHeight);
        for (int r = 0; r < kRounds; ++r)
          for (std::size_t f = 0; f < files.size(); ++f)
            SaveFilePicture(view, files[(f + t) % files.size()],
                            {"", pictureOf("view", t, r, (f + t) % files.size())});
      });
  }
  FilePictures shared(kWidth, kHeight);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (std::size_t f = 0; f < files.size(); ++f)
          shared.Draw(files[f], {"", pictureOf("shared", t, 0, f)});
      });
  }
  for (int t = 0; t < kThreads; ++t)
    for (std::size_t f = 0; f < files.size(); ++f) {
      for (int r = 0; r < kRounds; ++r)
        EXPECT_TRUE(testing::ReadFile(pictureOf("view", t, r, f)) == alone[f])
            << "thread " << t << ", round " << r << ", " << files[f];
      EXPECT_TRUE(testing::ReadFile(pictureOf("shared", t, 0, f)) == alone[f])
          << "thread " << t << ", " << files[f];
    }
}

// The view is saved as PNG when its name asks for it, as BMP otherwise.
TEST(ConvertBmp, SavePictureWritesThePngANameAsksFor) {
  TempDir dir;
  OffscreenView view(40, 30);
  view.MakeCurrent();
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  SavePicture(dir / "red.PNG");
  SavePicture(dir / "red.bmp");
  view.Release();
  const testing::PngPicture png = testing::ReadPng(dir / "red.PNG");
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 40);
  EXPECT_EQ(png.height, 30);
  EXPECT_EQ(png.At(5, 5)[0], 255);
  EXPECT_EQ(png.At(5, 5)[1], 0);
  EXPECT_EQ(ReadPicture(dir / "red.bmp").At(5, 5), (Rgb{255, 0, 0}));
}

}  // namespace
}  // namespace rastelo::picture

int main(int argc, char** argv) {
  return rastelo::picture::RunPictureTests(argc, argv);
}
