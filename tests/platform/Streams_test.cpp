#include "Streams.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
