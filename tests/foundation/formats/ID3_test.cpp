// ID3 tags: what id3v2 and mutagen write reads back, hand-built frames
// follow the reading rules without reading past their bytes, and what we
// write passes id3v2 and mutagen.
#include <sys/stat.h>

#include "CodecTools.h"
#include "ID3Images.h"
#include "formats/ID3v1.h"
#include "formats/ID3v2_Ext.h"

namespace {

class ID3 : public SampleTest {
 protected:
  // A small file of audio-like bytes behind Tag.
  std::string Put(const std::string& tag, const std::string& name = "t.mp3") {
    WriteFileBytes(PathOf(name), tag + std::string(3000, '\x55'));
    return PathOf(name);
  }
  TID3v2 Read(const std::string& file) {
    TID3v2 tag;
    EXPECT_TRUE(tag.ReadFromFile(file));
    return tag;
  }
  // Runs a mutagen script on File through the system's python.
  std::string Mutagen(const std::string& script, const std::string& file) {
    WriteFileBytes(PathOf("script.py"), script);
    return MustRun("/usr/bin/python3 " + Quoted(PathOf("script.py")) + " " + Quoted(file));
  }
};

TEST_F(ID3, TagsOfTheId3v2ToolRead) {
  if (!RequireTool("id3v2", "id3v2")) return;
  const std::string file = Put("");
  MustRun("id3v2 --id3v2-only -T 3/12 -g 13 -c desc:hello:eng " + Quoted(file));
  const TID3v2 tag = Read(file);
  EXPECT_TRUE(tag.Exists);
  EXPECT_EQ(tag.VersionID, 3);
  EXPECT_EQ(tag.Track, 3);
  EXPECT_EQ(tag.Genre, "");
  EXPECT_EQ(tag.Comment, "hello");
}

TEST_F(ID3, MutagensUTF16TagsRead) {
  const std::string file = Put("");
  Mutagen("import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1, TRCK\nt = ID3()\n"
          "t.add(TIT2(encoding=1, text='Hi'))\nt.add(TPE1(encoding=1, text='\\u00c9tude \\u266a'))\n"
          "t.add(TRCK(encoding=1, text='3/12'))\nt.save(sys.argv[1], v2_version=3)",
          file);
  const TID3v2 tag = Read(file);
  EXPECT_EQ(tag.VersionID, 3);
  EXPECT_EQ(tag.Title, "Hi");
  EXPECT_EQ(tag.Artist, "\xC3\x89tude \xE2\x99\xAA");
  EXPECT_EQ(tag.Track, 3);
}

TEST_F(ID3, HandBuiltFramesFollowTheRules) {
  const std::string longText(300, 'x');
  const std::string utf16be = std::string("\x01\xFE\xFF\0H\0i\0\0", 9);
  const std::string surrogate = std::string("\x01\xFF\xFE\x3D\xD8\x00\xDE\0\0", 9);  // U+1F600
  struct TCase {
    const char* what;
    std::string tag;
    std::string TID3v2::*field;
    std::string expected;
  };
  const TCase cases[] = {
      {"v2.2 title", ID3v2Image({{"TT2", Latin1Data("Two")}}, 2), &TID3v2::Title, "Two"},
      {"v2.2 BPM", ID3v2Image({{"TBP", Latin1Data("98")}}, 2), &TID3v2::BPM, "98"},
      {"v2.2 comment", ID3v2Image({{"COM", std::string("\0engd\0note", 10)}}, 2), &TID3v2::Comment, "note"},
      {"UTF-16 big-endian", ID3v2Image({{"TIT2", utf16be}}), &TID3v2::Title, "Hi"},
      {"a surrogate pair", ID3v2Image({{"TIT2", surrogate}}), &TID3v2::Title, "\xF0\x9F\x98\x80"},
      {"ISO-8859-1", ID3v2Image({{"TIT2", Latin1Data("Gr\xFC\xDF" "e")}}), &TID3v2::Title, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"a genre after its number", ID3v2Image({{"TCON", Latin1Data("(13)Pop")}}), &TID3v2::Genre, "Pop"},
      {"a 300-byte frame", ID3v2Image({{"TIT2", Latin1Data(longText)}}), &TID3v2::Title, longText.substr(0, 249)},
      {"trimmed title", ID3v2Image({{"TIT2", Latin1Data("  pad \t")}}), &TID3v2::Title, "pad"},
      {"the comment ends at its zero", ID3v2Image({{"COMM", std::string("\0eng\0hi\0\0\0", 10)}}), &TID3v2::Comment, "hi"},
      {"a lower-case ID ends the walk",
       ID3v2Image({{"TIT2", Latin1Data("A")}, {"tpe1", Latin1Data("B")}, {"TALB", Latin1Data("C")}}),
       &TID3v2::Album, ""},
      {"a link reads as its language", ID3v2Image({{"WXXX", std::string("\0eng\0http://x", 13)}}), &TID3v2::Link, "eng"},
  };
  for (const TCase& c : cases) {
    const TID3v2 tag = Read(Put(c.tag));
    EXPECT_TRUE(tag.Exists) << c.what;
    EXPECT_EQ(tag.*c.field, c.expected) << c.what;
  }
  EXPECT_EQ(Read(Put(ID3v2Image({{"TRCK", Latin1Data("abc")}}))).Track, 0);
  EXPECT_EQ(Read(Put(ID3v2Image({{"TIT2", Latin1Data("A")}, {"tpe1", Latin1Data("B")}}))).Title, "A");
}

TEST_F(ID3, HostileSizesStayInsideTheTag) {
  std::string tag = ID3v2Image({{"TIT2", Latin1Data("Title")}, {"TPE1", Latin1Data("Artist")}});
  // A frame that claims more than the tag holds reads what the tag holds,
  // up to its first zero.
  std::string huge = tag;
  huge.replace(14, 4, "\xFF\xFF\xFF\xFF");  // the first frame's size
  EXPECT_EQ(Read(Put(huge)).Title, "TitleTPE1");
  std::string past = tag;
  past.replace(14, 4, std::string("\0\0\x10\0", 4));  // 4096 bytes in a tag of 37
  EXPECT_EQ(Read(Put(past)).Title, "TitleTPE1");
  std::string tooLong = tag;
  tooLong.replace(6, 4, SyncsafeBytes(1 << 27));  // a tag larger than its file: none
  const TID3v2 none = Read(Put(tooLong));
  EXPECT_TRUE(none.Exists);
  EXPECT_EQ(none.Size, 0);
  EXPECT_EQ(none.Title, "");
  TID3v2 shortFile;
  WriteFileBytes(PathOf("short"), "ID3");
  EXPECT_FALSE(shortFile.ReadFromFile(PathOf("short")));
  EXPECT_FALSE(shortFile.ReadFromFile(PathOf("missing")));
}

TEST_F(ID3, ExtendedAndNewerTagsAreSetAside) {
  const TID3v2 extended = Read(Put(ID3v2Image({{"TIT2", Latin1Data("X")}}, 3, 0, 0x40)));
  EXPECT_FALSE(extended.Exists);
  std::string v4 = ID3v2Image({{"TIT2", Latin1Data("X")}});
  v4[3] = 4;
  const TID3v2 four = Read(Put(v4));
  EXPECT_TRUE(four.Exists);
  EXPECT_EQ(four.VersionID, 4);
  EXPECT_EQ(four.Title, "");
}

TEST_F(ID3, OurTagsPassId3v2AndMutagen) {
  if (!RequireTool("id3v2", "id3v2")) return;
  const std::string file = Put(ID3v2Image({{"TIT2", Latin1Data("old")}}, 3, 500));
  const std::string audio = ReadFileBytes(file).substr(500);
  ::chmod(file.c_str(), 0640);
  WriteFileBytes(file + "~", "keep me");
  TID3v2 tag;
  tag.SetTitle("Gr\xC3\xBC\xC3\x9F" "e  ");
  tag.SetArtist("\xC3\x89tude \xE2\x99\xAA");
  tag.SetComment("A comment");
  tag.SetYear("2026");
  tag.SetEncoder("LAME");
  tag.SetBPM(" 120.5 ");
  ASSERT_TRUE(tag.SaveToFile(file));
  EXPECT_EQ(ReadFileBytes(file + "~"), "keep me");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const std::string bytes = ReadFileBytes(file);
  EXPECT_EQ(bytes.substr(bytes.size() - audio.size()), audio);

  const std::string listed = MustRun("id3v2 -l " + Quoted(file));
  for (const char* line : {"TIT2 (Title/songname/content description): Gr\xC3\xBC\xC3\x9F" "e\n", "TYER (Year): 2026\n",
                           "TENC (Encoded by): LAME\n", "TBPM (BPM (beats per minute)): 120.5\n",
                           "COMM (Comments): ()[eng]: A comment\n"})
    EXPECT_NE(listed.find(line), std::string::npos) << line << "\n" << listed;
  const std::string seen = Mutagen(
      "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
      "print(t.version, int(t['TIT2'].encoding), t['TIT2'].text[0].encode('utf-8').hex(), int(t['TPE1'].encoding),"
      " t['TPE1'].text[0].encode('utf-8').hex(), t['COMM::eng'].text[0])",
      file);
  EXPECT_EQ(seen, "(2, 3, 0) 0 " + std::string("4772c3bcc39f65") + " 1 " + "c3897475646520e299aa" + " A comment\n");
  const TID3v2 back = Read(file);
  EXPECT_EQ(back.Title, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(back.Artist, "\xC3\x89tude \xE2\x99\xAA");
  EXPECT_EQ(back.Comment, "A comment");
  EXPECT_EQ(back.BPM, "120.5");
}

TEST_F(ID3, ALargeTagHasSyncsafeSizeBytes) {
  TID3v2 tag;
  tag.SetTitle(std::string(20000, 'a'));
  const std::string file = Put("");
  ASSERT_TRUE(tag.SaveToFile(file));
  const std::string bytes = ReadFileBytes(file);
  for (int k = 6; k < 10; ++k) EXPECT_LT(static_cast<uint8_t>(bytes[k]), 128) << k;
  EXPECT_EQ(Read(file).Size, 20000 + 11 + 10);
  EXPECT_FALSE(tag.SaveToFile(PathOf("missing.mp3")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("missing.mp3")));
}

TEST_F(ID3, TheVersion1Block) {
  EXPECT_EQ(GenreToIndex("rock"), 17);
  EXPECT_EQ(GenreToIndex("Dance Hall"), 125);
  EXPECT_EQ(GenreToIndex("Polka2"), 255);
  TID3Tag none;
  none.SetFileName(Put(""));
  EXPECT_EQ(none.Genre, "");
  EXPECT_EQ(none.TagPos, 3000);
  const std::string file = Put("", "v1.mp3");
  TID3Tag tag;
  tag.SetFileName(file);
  tag.SetTitle("Caf\xC3\xA9 \xE2\x99\xAA");
  tag.SetComment("Note");
  tag.Genre = "Rock";
  ASSERT_TRUE(tag.WriteTag());
  EXPECT_EQ(ReadFileBytes(file).size(), 3128u);
  ASSERT_TRUE(tag.WriteTag());  // not modified: nothing more
  TID3Tag back;
  back.SetFileName(file);
  EXPECT_EQ(back.Title, "Caf\xC3\xA9 ?");
  EXPECT_EQ(back.Comment, "Note");
  EXPECT_EQ(back.Genre, "Rock");
  EXPECT_EQ(back.TagPos, 3000);
  WriteFileBytes(file, std::string(10, 'x') + ID3v1Block("T", "", 200));
  back.ReloadTag();
  EXPECT_EQ(back.Genre, "Unknown");
}

}  // namespace
