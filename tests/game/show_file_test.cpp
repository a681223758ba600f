// Show files: the JSON round trip, every way a file can be unusable, the atomic write and the
// listing of a folder with damaged files in it.
#include "game/show_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/world_fixture.h"

namespace game {
namespace {

// Checks how shows are turned into JSON and back, written to disk and listed. Sample is the valid
// show the tests share: it goes through ShowToJson and ParseShow, is the content of written files,
// and is the value a failed parse must leave alone. Its sequence names fireworks by index in the
// list, not by id, and starts with the second one, so a lost order would show. The fractions are
// exact in binary, so plain equality works after the round trip.
Show Sample() {
  Show show;
  show.name = "表演7";
  show.fireworks = {{3, {1.5f, 0.0f, -2.25f}, {0.0f, 90.0f, 0.0f}}, {12, {0.0f, 0.0f, 4.0f}, {}}};
  show.sequence = {{1, 0.0f}, {0, 0.5f}};
  return show;
}

TEST(ShowFileTest, RoundTripsThroughJson) {
  Show back;
  ASSERT_EQ(ParseShow(ShowToJson(Sample()), back), "");
  EXPECT_EQ(back, Sample());
  // back still holds the two fireworks of the first parse, so this also shows that parsing
  // replaces the old content instead of adding to it.
  Show empty;
  empty.name = "空";
  ASSERT_EQ(ParseShow(ShowToJson(empty), back), "");
  EXPECT_EQ(back, empty);
}

TEST(ShowFileTest, UnusableFilesSayWhy) {
  struct Case {
    const char* text;
    const char* error;
  };
  // 17 entries, one over the limit of 16, with a comma before all but the first. The string must
  // outlive the cases table, which keeps a pointer into it.
  const std::string many = [] {
    std::string fireworks;
    for (int i = 0; i < 17; ++i)
      fireworks += std::string(i ? "," : "") + R"({"id":1,"position":[0,0,0],"rotation":[0,0,0]})";
    return R"({"version":1,"name":"x","fireworks":[)" + fireworks + R"(],"sequence":[]})";
  }();
  // Indexes in the messages count from 0. The wrong-time case has one firework with id 1 and a
  // step that names firework 0, and the complaint is about the time: the step refers to the list
  // position.
  const Case cases[] = {
      {"", "not a JSON object"},
      {"{\"version\": 1, \"name\": \"x\", \"firew", "not a JSON object"},
      {"[1, 2]", "not a JSON object"},
      {R"({"name":"x","fireworks":[],"sequence":[]})", "no version"},
      {R"({"version":"1","name":"x","fireworks":[],"sequence":[]})", "no version"},
      {R"({"version":2,"name":"x","fireworks":[],"sequence":[]})", "unknown version 2"},
      {R"({"version":1,"fireworks":[],"sequence":[]})", "no name"},
      {R"({"version":1,"name":"x","sequence":[]})", "no fireworks"},
      {many.c_str(), "more than 16 fireworks"},
      {R"({"version":1,"name":"x","fireworks":[{"position":[0,0,0],"rotation":[0,0,0]}],"sequence":[]})",
       "firework 0: no id"},
      {R"({"version":1,"name":"x","fireworks":[{"id":1,"position":[0,0],"rotation":[0,0,0]}],"sequence":[]})",
       "firework 0: position must be three numbers"},
      {R"({"version":1,"name":"x","fireworks":[{"id":1,"position":[0,0,0],"rotation":[0,"a",0]}],"sequence":[]})",
       "firework 0: rotation must be three numbers"},
      {R"({"version":1,"name":"x","fireworks":[]})", "no sequence"},
      {R"({"version":1,"name":"x","fireworks":[],"sequence":[{"firework":0,"at":0}]})",
       "sequence step 0: no firework 0"},
      {R"({"version":1,"name":"x","fireworks":[{"id":1,"position":[0,0,0],"rotation":[0,0,0]}],"sequence":[{"firework":0,"at":-1}]})",
       "sequence step 0: time must be 0 or more"},
      {R"({"version":1,"name":"x","fireworks":[{"id":1,"position":[0,0,0],"rotation":[0,0,0]}],"sequence":[{"firework":0}]})",
       "sequence step 0: no time"},
  };
  for (const Case& c : cases) {
    // Starts from a filled show, so a parser that cleared or partly filled its output before
    // failing would be noticed.
    Show out = Sample();
    EXPECT_EQ(ParseShow(c.text, out), c.error) << c.text;
    EXPECT_EQ(out, Sample()) << "a failed parse leaves the show as it was: " << c.text;
  }
}

TEST(ShowFileTest, WriteReplacesTheFileWholeAndLeavesNoTemporary) {
  fw::test::TempDir dir;
  const auto file = ShowDirectory(dir.path()) / "show_1.json";
  // An empty result means success; a value is the error text. The test never makes the show folder
  // itself.
  ASSERT_FALSE(WriteFileAtomically(file, "first").has_value());
  // The second write meets an existing file. Had it not replaced it, the read below would find
  // "first", which is not JSON.
  ASSERT_FALSE(WriteFileAtomically(file, ShowToJson(Sample())).has_value());
  const ShowListing read = ReadShowFile(file);
  EXPECT_FALSE(read.damaged()) << read.error;
  EXPECT_EQ(read.show, Sample());
  auto temp = file;
  // += on a path appends plain characters without a separator, which gives show_1.json.tmp next to
  // the file.
  temp += ".tmp";
  EXPECT_FALSE(std::filesystem::exists(temp));

  // A folder in the file's place cannot be replaced: the error says so and nothing is lost.
  const auto blocked = ShowDirectory(dir.path()) / "show_2.json";
  std::filesystem::create_directories(blocked / "inside");
  const auto error = WriteFileAtomically(blocked, "x");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("show_2.json"), std::string::npos) << *error;
  EXPECT_TRUE(std::filesystem::exists(blocked / "inside"));
  // The temporary must be gone after a failed write as well.
  EXPECT_FALSE(std::filesystem::exists(ShowDirectory(dir.path()) / "show_2.json.tmp"));
}

TEST(ShowFileTest, ListingKeepsDamagedFilesApartAndNumbersTheNextShow) {
  fw::test::TempDir dir;
  const auto shows = ShowDirectory(dir.path());
  std::string name;
  EXPECT_EQ(NextShowFile(shows, name), shows / "show_1.json") << "no folder yet";
  EXPECT_EQ(name, "表演1");
  EXPECT_TRUE(ListShows(shows).empty());

  ASSERT_FALSE(WriteFileAtomically(shows / "show_2.json", ShowToJson(Sample())).has_value());
  // The unnamed stream is destroyed at the end of the statement, so the text is on disk before the
  // folder is listed.
  std::ofstream(shows / "show_10.json") << "{broken";
  std::ofstream(shows / "notes.txt") << "not a show";
  std::ofstream(shows / "show_x.json") << ShowToJson(Sample());
  const std::vector<ShowListing> listed = ListShows(shows);
  // Four files, three entries: notes.txt is left out, while the damaged show stays in with its
  // error.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].file.filename(), "show_2.json") << "saved shows by number";
  EXPECT_EQ(listed[0].show, Sample());
  // Numbers are compared as numbers: as text, show_10 would come before show_2. show_x has no
  // number and comes last, although its content is valid.
  EXPECT_EQ(listed[1].file.filename(), "show_10.json");
  EXPECT_TRUE(listed[1].damaged());
  EXPECT_EQ(listed[2].file.filename(), "show_x.json");
  EXPECT_FALSE(listed[2].damaged());

  // The highest number is 10, from the damaged file, so the next is 11 and that file is not
  // overwritten. show_x does not count.
  EXPECT_EQ(NextShowFile(shows, name), shows / "show_11.json") << "after the highest number";
  EXPECT_EQ(name, "表演11");
}

}  // namespace
}  // namespace game
