#include "Streams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

TEST(Streams, MemoryStreamReadWriteSeek) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(s.Seek(-2, soEnd), 4);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 2);  // short at the end
  EXPECT_STREQ(buf, "ef");
  EXPECT_EQ(s.Read(buf, 8), 0);

  // Writing past the end fills the gap with zeros.
  EXPECT_EQ(s.Seek(int64_t{8}, soBeginning), 8);
  s.WriteBuffer("x", 1);
  ASSERT_EQ(s.Size(), 9);
  EXPECT_EQ(s.Memory()[6], 0);
  EXPECT_EQ(s.Memory()[8], 'x');

  // A seek before the start fails and leaves the position.
  EXPECT_EQ(s.Seek(-10, soCurrent), -1);
  EXPECT_EQ(s.Seek(int64_t{0}, 7), -1);
  EXPECT_EQ(s.Position(), 9);

  s.SetSize(3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.Memory()), 3), "abc");
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(Streams, ReadBufferAndWriteBufferThrowOnShortCount) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  s.SetPosition(0);
  char buf[4];
  EXPECT_THROW(s.ReadBuffer(buf, 4), EStreamError);
  s.SetPosition(0);
  EXPECT_NO_THROW(s.ReadBuffer(buf, 3));
  EXPECT_NO_THROW(s.ReadBuffer(buf, 0));
  EXPECT_THROW(s.ReadBuffer(buf, -1), EStreamError);
}

TEST(Streams, FileStreamRoundTripAndErrors) {
  char path[] = "/tmp/tavmir_streams_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    TFileStream out(path, TFileMode::Create);
    out.WriteBuffer("hello world", 11);
    EXPECT_EQ(out.Size(), 11);
  }
  {
    TFileStream in(path, TFileMode::OpenRead);
    EXPECT_EQ(in.Size(), 11);
    EXPECT_EQ(in.Seek(6, soBeginning), 6);
    char buf[16] = {};
    EXPECT_EQ(in.Read(buf, 16), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_THROW(in.WriteBuffer("x", 1), EStreamError);  // opened read only
  }
  {
    TFileStream rw(path, TFileMode::OpenReadWrite);
    rw.Seek(0, soEnd);
    rw.WriteBuffer("!", 1);
    EXPECT_EQ(rw.Size(), 12);
  }
  unlink(path);
  try {
    TFileStream missing(path, TFileMode::OpenRead);
    FAIL() << "opened a missing file";
  } catch (const EStreamError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
  }
}

// Every reader of a user's file opens it through OpenInputFile: a FIFO, a
// device or a folder in its place is refused at once (a FIFO without a
// writer would block a plain open forever), and so is a file above the
// reader's bound, before any of it is read.
TEST(Streams, InputFilesAreRegularAndWithinTheirBound) {
  char folder[] = "/tmp/tavmir_input_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  // A sparse file far above the bound costs nothing to refuse.
  {
    TFileStream out(dir + "/big", TFileMode::Create);
  }
  ASSERT_EQ(truncate((dir + "/big").c_str(), int64_t{1} << 30), 0);
  const struct {
    std::string Name;
    int64_t Bound;
    const char* Says;
  } refused[] = {
      {dir + "/fifo", 0, "a FIFO, not a regular file"},
      {dir, 0, "a folder"},
      {"/dev/zero", 0, "a character device"},
      {dir + "/big", int64_t{64} << 20, "1073741824 bytes, more than the 67108864"},
      {dir + "/none", 0, std::strerror(ENOENT)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Name);
    for (int form = 0; form < 3; ++form) {
      try {
        if (form == 0) close(OpenInputFile(c.Name, c.Bound, "the MIDI file"));
        if (form == 1) ReadInputFile(c.Name, c.Bound, "the MIDI file");
        if (form == 2) TFileStream(c.Name, TFileMode::OpenRead, c.Bound);
        ADD_FAILURE() << "opened in form " << form;
      } catch (const EStreamError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(c.Says), std::string::npos) << text;
        EXPECT_NE(text.find(c.Name), std::string::npos) << text;
        if (form < 2) EXPECT_NE(text.find("the MIDI file"), std::string::npos) << text;
      }
    }
  }
  // Within the bound a file reads whole, in pieces.
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  {
    TFileStream out(dir + "/file", TFileMode::Create);
    out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  EXPECT_EQ(ReadInputFile(dir + "/file", 200000), bytes);
  EXPECT_THROW(ReadInputFile(dir + "/file", 199999), EStreamError);
  for (const char* name : {"/fifo", "/file", "/big"}) unlink((dir + name).c_str());
  rmdir(folder);
}
