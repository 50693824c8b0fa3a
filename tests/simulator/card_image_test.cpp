// Card images on disk: both forms and both card sizes, recognition by content, malformed files,
// comments kept, and saves that never leave anything but the old image or the new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <functional>
#include <grp.h>
#include <iterator>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "card_image.h"
#include "qorv32.h"

namespace qorvsim {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

CardImage pattern(size_t size, int seed) {
  CardImage image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 7 + seed);
  return image;
}

std::string hex_text(const CardImage& image) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < image.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", image[i]);
    text += digits;
    if (i % kBlockSize == kBlockSize - 1) text += "\n";
  }
  return text;
}

// The names in the image's folder: a save may leave no temporary file behind. readdir64, since a
// 32-bit readdir fails on file systems whose directory offsets are 64-bit hashes.
std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent64* entry = dir != nullptr ? readdir64(dir) : nullptr) names.push_back(entry->d_name);
  if (dir != nullptr) closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

mode_t mode_of(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool is_link(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class CardImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = ::testing::TempDir() + "card-images-" + std::to_string(getpid());
    mkdir(folder.c_str(), 0755);
    path = folder + "/card";
  }
  void TearDown() override {
    chmod((folder + "/read-only").c_str(), 0755);
    nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }
  std::string folder, path;
};

TEST_F(CardImageTest, BothFormsOfBothSizesRoundTrip) {
  for (size_t size : {1024u, 4096u}) {
    for (ImageFormat format : {ImageFormat::Raw, ImageFormat::HexText}) {
      const CardImage image = pattern(size, 3);
      write_file(path, format == ImageFormat::Raw ? std::string(image.begin(), image.end()) : hex_text(image));
      CardImageFile file;
      ASSERT_EQ(load_card_image(path, &file), "") << size;
      EXPECT_EQ(file.bytes, image);
      EXPECT_EQ(file.format, format);
      const CardImage changed = pattern(size, 9);
      ASSERT_EQ(save_card_image(path, file, changed), "");
      CardImageFile again;
      ASSERT_EQ(load_card_image(path, &again), "");
      EXPECT_EQ(again.bytes, changed);
      EXPECT_EQ(again.format, format) << "a save keeps the image's form";
    }
  }
}

TEST_F(CardImageTest, ARawImageSizeIsRawUnlessEveryLineReadsAsHexText) {
  // A raw image's blocks may hold text: at a raw image's size, text is raw as long as one line
  // is not one that hex text holds.
  const std::string block_lines = hex_text(pattern(1024, 6));
  struct Case {
    const char* name;
    std::string content;
  } const cases[] = {
      {"one line of 1024 hex digits", std::string(1024, 'A')},
      {"block lines, then a line that is no block", block_lines.substr(0, 33 * 30) + std::string(33, 'z') + "\n"},
      {"a block line one digit short", block_lines.substr(0, 33 * 30 + 31) + "\n" + std::string(2, ' ')},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.content.size(), 1024u) << c.name;
    write_file(path, c.content);
    CardImageFile file;
    ASSERT_EQ(load_card_image(path, &file), "") << c.name;
    EXPECT_EQ(file.format, ImageFormat::Raw) << c.name;
    EXPECT_EQ(file.bytes, CardImage(c.content.begin(), c.content.end())) << c.name;
  }
  // A complete 1K hex text can be 4096 bytes long, its comments making up the rest.
  const std::string comment = "# " + std::string(4096 - 2112 - 3, '=') + "\n";
  write_file(path, comment + block_lines);
  ASSERT_EQ(read_file(path).size(), 4096u);
  CardImageFile file;
  ASSERT_EQ(load_card_image(path, &file), "");
  EXPECT_EQ(file.format, ImageFormat::HexText);
  EXPECT_EQ(file.bytes, pattern(1024, 6));
  // A file of another size that is not text is a raw image of the wrong size.
  write_file(path, std::string(1000, '\xFF'));
  EXPECT_NE(load_card_image(path, &file).find("raw image of 1000 bytes"), std::string::npos);
}

// A raw image whose only byte outside text lies in a data block: with that block written with
// text and saved, it loads again, as the raw image it is.
TEST_F(CardImageTest, ARawImageWrittenWithTextLoadsAgainAfterASave) {
  CardImage image(1024, 'x');
  image[4 * kBlockSize] = 0x01;
  write_file(path, std::string(image.begin(), image.end()));
  CardImageFile file;
  ASSERT_EQ(load_card_image(path, &file), "");
  ASSERT_EQ(file.format, ImageFormat::Raw);
  CardImage written = image;
  std::memcpy(&written[4 * kBlockSize], "text            ", kBlockSize);
  ASSERT_EQ(save_card_image(path, file, written), "");
  CardImageFile again;
  ASSERT_EQ(load_card_image(path, &again), "");
  EXPECT_EQ(again.format, ImageFormat::Raw);
  EXPECT_EQ(again.bytes, written);
}

// A raw image whose blocks come to read as hex text, every line of them, would load back as
// text with blocks missing: its save is refused and the image on disk left as it was.
TEST_F(CardImageTest, ARawSaveThatWouldReadAsHexTextIsRefused) {
  const CardImage image = pattern(1024, 5);
  const std::string raw(image.begin(), image.end());
  write_file(path, raw);
  CardImageFile file;
  ASSERT_EQ(load_card_image(path, &file), "");
  ASSERT_EQ(file.format, ImageFormat::Raw);
  const std::string text = "# " + std::string(31, '.') + "\n" + hex_text(pattern(1024, 1)).substr(0, 33 * 30);
  ASSERT_EQ(text.size(), 1024u);
  const std::string error = save_card_image(path, file, CardImage(text.begin(), text.end()));
  EXPECT_NE(error.find("would read back as hex text"), std::string::npos) << error;
  EXPECT_EQ(read_file(path), raw);
  CardImage not_all_blocks(text.begin(), text.end());
  not_all_blocks[40] = 'x';  // a line that is no block: raw, as saved
  ASSERT_EQ(save_card_image(path, file, not_all_blocks), "");
  CardImageFile again;
  ASSERT_EQ(load_card_image(path, &again), "");
  EXPECT_EQ(again.format, ImageFormat::Raw);
  EXPECT_EQ(again.bytes, not_all_blocks);
}

// A hex-text save that would come out at a raw image's size gets a blank line more, so that it
// loads back as hex text, with its blocks.
TEST_F(CardImageTest, AHexTextSaveNeverHasARawImagesSize) {
  const CardImage image = pattern(1024, 7);
  const std::string blocks = hex_text(image);                               // 64 lines: 2112 bytes
  const std::string comment = "# " + std::string(1981, '-') + "\n";         // 1984 bytes
  // Two spaces in the last line, which a save leaves out: 4098 bytes now, 4096 once saved.
  write_file(path, comment + blocks.substr(0, 33 * 63) + "  " + blocks.substr(33 * 63));
  CardImageFile file;
  ASSERT_EQ(load_card_image(path, &file), "");
  ASSERT_EQ(file.format, ImageFormat::HexText);
  ASSERT_EQ(save_card_image(path, file, image), "");
  EXPECT_EQ(read_file(path).size(), 4097u) << "4096 bytes, and the blank line that keeps it text";
  CardImageFile again;
  ASSERT_EQ(load_card_image(path, &again), "");
  EXPECT_EQ(again.format, ImageFormat::HexText);
  EXPECT_EQ(again.bytes, image);
}

TEST_F(CardImageTest, MalformedImagesAreRefusedSayingWhereAndWhat) {
  const std::string good = hex_text(pattern(1024, 2));
  std::string spaced_blocks;  // each byte followed by a space: 49 bytes a line
  std::string crlf_blocks;
  for (size_t i = 0; i < good.size(); i += 33) {
    for (size_t digit = i; digit < i + 32; digit += 2) spaced_blocks += good.substr(digit, 2) + " ";
    spaced_blocks += "\n";
    crlf_blocks += good.substr(i, 32) + "\r\n";
  }
  std::string partial = good;
  partial.replace(33 + 6, 2, "--");
  std::string bad_digit = good;
  bad_digit[33 + 5] = 'G';
  std::string short_line = good;
  short_line.erase(33 * 2, 2);
  std::string long_line = good;
  long_line.insert(33 * 2, "00");
  struct Case {
    const char* name;
    std::string content;
    const char* says;
    size_t raw_size = 0;  // the raw image's size the content must have to show its fault
  } const cases[] = {
      {"raw image of another size", std::string(1000, '\xFF'), "1000 bytes"},
      {"character that is not hex", bad_digit, "line 2: 'G'"},
      {"line too short", short_line, "line 3: 30 hex digits"},
      {"line too long", long_line, "line 3: 34 hex digits"},
      {"blocks missing", good.substr(0, 33 * 63), "63 blocks"},
      {"empty file", "", "0 blocks"},
      // A hex text of a raw image's size is short of a card: 64 lines of 32 digits are 2048 bytes.
      {"1024 bytes of block lines and a blank one", good.substr(0, 33 * 31) + "\n", "hex text, 31 blocks", 1024},
      {"1024 bytes of comments, blank lines and spaced blocks",
       "# front desk\n\n" + spaced_blocks.substr(0, 49 * 20) + "# " + std::string(27, '.') + "\n", "hex text, 20 blocks", 1024},
      {"1024 bytes of block lines with CRLF", crlf_blocks.substr(0, 34 * 30) + "\r\n\r\n", "hex text, 30 blocks", 1024},
      {"1024 bytes of a partial dump", "# a partial dump\n" + partial.substr(0, 33 * 30) + std::string(17, '\n'),
       "hex text, line 3: -- marks", 1024},
      {"4096 bytes of block lines", good + good.substr(0, 33 * 60) + "#4K\n", "hex text, 124 blocks", 4096},
  };
  for (const Case& c : cases) {
    if (c.raw_size != 0) ASSERT_EQ(c.content.size(), c.raw_size) << c.name;
    write_file(path, c.content);
    CardImageFile file;
    const std::string error = load_card_image(path, &file);
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
  CardImageFile file;
  EXPECT_NE(load_card_image(folder, &file), "") << "a folder";
  EXPECT_NE(load_card_image(folder + "/none", &file), "") << "no such file";
}

TEST_F(CardImageTest, CommentsAndBlankLinesSurviveASave) {
  const CardImage image = pattern(1024, 4);
  const std::string text = hex_text(image);
  write_file(path, "# the card at the front desk\n\n" + text.substr(0, 33 * 4) + "# sector 1\n" + text.substr(33 * 4));
  CardImageFile file;
  ASSERT_EQ(load_card_image(path, &file), "");
  CardImage changed = image;
  changed[4 * kBlockSize] = 0xAB;
  ASSERT_EQ(save_card_image(path, file, changed), "");
  std::istringstream saved(read_file(path));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(saved, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 64u + 3);
  EXPECT_EQ(lines[0], "# the card at the front desk");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[6], "# sector 1");
  EXPECT_EQ(lines[7].substr(0, 2), "AB") << "block 4 follows the comment";
}

TEST_F(CardImageTest, AnImageWithBytesADumpCouldNotReadIsRefusedNamingTheLine) {
  std::string text = hex_text(pattern(1024, 8));
  text.replace(2 * 33 + 4, 4, "----");  // block 2, bytes 2 and 3
  write_file(path, "# a partial dump\n" + text);
  CardImageFile file;
  const std::string error = load_card_image(path, &file);
  EXPECT_NE(error.find("line 4: -- marks a byte a partial dump could not read"), std::string::npos) << error;
}

// What a save leaves on disk is what the user set, as if the image had been written in place:
// a new image gets the umask's share of 0666, a replaced one keeps its mode, a link stays a link
// with its target written (in the target's folder), and a name as long as the file system takes
// is no harder to save than a short one.
TEST_F(CardImageTest, ASaveKeepsWhatTheUserSet) {
  const CardImage image = pattern(1024, 7);
  const std::string raw(image.begin(), image.end());
  CardImageFile file;
  struct Case {
    const char* name;
    mode_t umask;
    mode_t existing;  // 0: no image there before
    bool link;        // saved through a link to an image in another folder
    size_t name_length;
    mode_t expected;
  } const cases[] = {
      {"new, umask 022", 022, 0, false, 4, 0644},
      {"new, umask 077", 077, 0, false, 4, 0600},
      {"replacing a 0664 image, umask 077", 077, 0664, false, 4, 0664},
      {"replacing a 0600 image, umask 022", 022, 0600, false, 4, 0600},
      {"through a link to a 0640 image", 022, 0640, true, 4, 0640},
      {"a 255-byte name", 022, 0, false, 255, 0644},
  };
  const std::string elsewhere = folder + "/elsewhere";
  mkdir(elsewhere.c_str(), 0755);
  for (const Case& c : cases) {
    const std::string name = std::string(c.name_length, 'c');
    const std::string saved = folder + "/" + name;
    const std::string written = c.link ? elsewhere + "/target" : saved;
    if (c.existing != 0) {
      write_file(written, std::string(1024, 'x'));
      chmod(written.c_str(), c.existing);
    }
    if (c.link) ASSERT_EQ(symlink("elsewhere/target", saved.c_str()), 0);
    const mode_t saved_umask = umask(c.umask);
    const std::string error = save_card_image(saved, file, image);
    umask(saved_umask);
    ASSERT_EQ(error, "") << c.name;
    EXPECT_EQ(read_file(written), raw) << c.name;
    EXPECT_EQ(mode_of(written), c.expected) << c.name;
    EXPECT_EQ(is_link(saved), c.link) << c.name << ": a link stays a link";
    std::vector<std::string> expected_entries = {".", "..", "elsewhere", name};
    std::sort(expected_entries.begin(), expected_entries.end());
    EXPECT_EQ(folder_entries(folder), expected_entries) << c.name << ": no temporary file left";
    EXPECT_EQ(folder_entries(elsewhere).size(), c.link ? 3u : 2u) << c.name;
    std::remove(saved.c_str());
    std::remove(written.c_str());
  }
  if (geteuid() == 0) {  // only root may give a file a group it is not in
    write_file(path, "old");
    ASSERT_EQ(chown(path.c_str(), 0, 65534), 0);
    ASSERT_EQ(save_card_image(path, file, image), "");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, 65534u) << "a replaced image keeps its group";
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Runs `run` in a child process (as `nobody` when `unprivileged` and the tests run as root), so
// that a call that would hang or grow without end fails the test instead of holding it: the
// child is stopped after `seconds` and, outside the sanitizers (which map memory of their own),
// kept under 2 GiB. Answers what `run` returned after what the child wrote to stderr, and how
// the child died if it did not return; `memory`, if given, receives the most memory the child
// held at once, in KiB.
std::string in_child(const std::function<std::string()>& run, bool unprivileged, unsigned seconds,
                     long* memory = nullptr) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    dup2(pipe_ends[1], STDERR_FILENO);
    if (!kSanitized) {
      const rlimit memory = {rlim_t{2} << 30, rlim_t{2} << 30};
      setrlimit(RLIMIT_AS, &memory);
    }
    alarm(seconds);
    const bool dropped = !unprivileged || geteuid() != 0 ||
                         (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
    std::string result;
    try {
      result = dropped ? run() : "could not become nobody";
    } catch (const std::exception& e) {
      result = std::string("threw ") + e.what();  // and never back into the test, which goes on in the parent
    }
    const ssize_t written = write(pipe_ends[1], result.data(), result.size());
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  close(pipe_ends[1]);
  std::string result;
  char chunk[256];
  for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) result.append(chunk, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  if (memory != nullptr) *memory = usage.ru_maxrss;
  if (WIFSIGNALED(status)) {
    result += std::string("\nkilled by ") + (WTERMSIG(status) == SIGALRM ? "the alarm: it hung" : strsignal(WTERMSIG(status)));
  }
  return result;
}

// Runs `save` as an unprivileged user when the test runs as root, who may write anywhere.
std::string save_unprivileged(const std::function<std::string()>& save) {
  return geteuid() == 0 ? in_child(save, true, 60) : save();
}

TEST_F(CardImageTest, AnImageThatCannotBeWrittenIsRefusedAndNothingChanges) {
  const CardImage image = pattern(1024, 2);
  CardImageFile file;
  const std::string read_only = folder + "/read-only";
  mkdir(read_only.c_str(), 0755);
  write_file(read_only + "/card", "old image");
  if (geteuid() == 0) ASSERT_EQ(chown((read_only + "/card").c_str(), 65534, 65534), 0);  // the saver's own
  chmod(read_only.c_str(), 0555);
  const std::string a_folder = folder + "/a-folder";
  mkdir(a_folder.c_str(), 0755);

  EXPECT_NE(save_card_image(folder + "/missing/card", file, image).find("No such file"), std::string::npos);
  EXPECT_EQ(folder_entries(folder).size(), 4u) << "nothing made";
  EXPECT_EQ(save_card_image(a_folder, file, image), "it is a folder");
  EXPECT_EQ(folder_entries(a_folder).size(), 2u) << "the folder as it was";
  const std::string error = save_unprivileged([&] { return save_card_image(read_only + "/card", file, image); });
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(read_file(read_only + "/card"), "old image");
  EXPECT_EQ(folder_entries(read_only).size(), 3u);
}

// Another user's link in a folder both may write to (sticky, as /tmp) is never followed, by a
// save nor by the reader's save on exit: it could lead them to any file of the saver's. Made as
// it was seen: nobody links shared/card.img to the victim's image in a folder of its own.
TEST_F(CardImageTest, ALinkOfAnotherUsersIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user's takes root to make";
  const std::string shared = folder + "/shared", own = folder + "/own";
  mkdir(shared.c_str(), 0);
  chmod(shared.c_str(), 01777);
  mkdir(own.c_str(), 0700);
  const CardImage image = MemoryCard(CardType::Classic1K, {1, 2, 3, 4}).image();
  const std::string victims(image.begin(), image.end());
  write_file(own + "/card.img", victims);
  const std::string link = shared + "/card.img";
  ASSERT_EQ(symlink((own + "/card.img").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  if (read_file("/proc/sys/fs/protected_symlinks") == "1\n") {
    // Where Linux guards sticky folders, it refuses this very link to root as well.
    EXPECT_EQ(open(link.c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
  }

  CardImageFile file;
  EXPECT_NE(save_card_image(link, file, pattern(1024, 3)).find("it is a link of another user's"), std::string::npos);
  setenv("QORV_SIM_CARD", link.c_str(), 1);  // read through the link: the victim's own card
  setenv("QORV_SIM_SAVE", "1", 1);
  ASSERT_EQ(qo_init(14, 9600), 14);
  unsetenv("QORV_SIM_CARD");
  unsetenv("QORV_SIM_SAVE");
  uint32_t uid = 0;
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[512] = {0xCA, 0xFE};
  ASSERT_EQ(qo_card(14, 0, &uid), 0);
  ASSERT_EQ(qo_load_key(14, 0, 1, key), 0);
  ASSERT_EQ(qo_authentication(14, 0, 1), 0);
  ASSERT_EQ(qo_write(14, 4, block), 0);
  EXPECT_EQ(qo_exit(14), kSaveFailed);

  EXPECT_EQ(read_file(own + "/card.img"), victims) << "the victim's file as it was";
  EXPECT_EQ(folder_entries(own), (std::vector<std::string>{".", "..", "card.img"})) << "nothing made beside it";
  EXPECT_TRUE(is_link(link)) << "the link as it was";
  ASSERT_EQ(lchown(link.c_str(), 0, 0), 0);
  EXPECT_EQ(qo_exit(14), 0) << "the user's own link is followed";
  EXPECT_EQ(static_cast<uint8_t>(read_file(own + "/card.img")[4 * kBlockSize]), 0xCA);
}

// RLIMIT_FSIZE makes every write past `limit` bytes fail, as a full disk does.
class WriteLimit {
 public:
  explicit WriteLimit(rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~WriteLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit saved_{};
};

TEST_F(CardImageTest, ASaveInterruptedAtAnyByteLeavesTheOldImageWhole) {
  for (ImageFormat format : {ImageFormat::Raw, ImageFormat::HexText}) {
    const CardImage old_image = pattern(1024, 5);
    write_file(path, format == ImageFormat::Raw ? std::string(old_image.begin(), old_image.end())
                                               : hex_text(old_image));
    const std::string old_content = read_file(path);
    const std::vector<std::string> old_entries = folder_entries(folder);
    CardImageFile file;
    ASSERT_EQ(load_card_image(path, &file), "");
    const CardImage new_image = pattern(1024, 6);
    const size_t new_size = format == ImageFormat::Raw ? 1024 : 64 * 33;
    for (size_t limit = 0; limit < new_size; limit += format == ImageFormat::Raw ? 1 : 7) {
      std::string error;
      {
        WriteLimit write_limit(limit);
        error = save_card_image(path, file, new_image);
      }
      ASSERT_NE(error, "") << "limit " << limit;
      ASSERT_EQ(read_file(path), old_content) << "limit " << limit;
      ASSERT_EQ(folder_entries(folder), old_entries) << "limit " << limit;
    }
    ASSERT_EQ(save_card_image(path, file, new_image), "");
    CardImageFile saved;
    ASSERT_EQ(load_card_image(path, &saved), "");
    EXPECT_EQ(saved.bytes, new_image);
  }
}

TEST_F(CardImageTest, ExitReportsAFailedSaveAndKeepsTheReaderOpen) {
  const CardImage image = MemoryCard(CardType::Classic1K, {1, 2, 3, 4}).image();
  write_file(path, std::string(image.begin(), image.end()));
  setenv("QORV_SIM_CARD", path.c_str(), 1);
  setenv("QORV_SIM_SAVE", "1", 1);
  const int32_t handle = qo_init(14, 9600);
  ASSERT_EQ(handle, 14);
  uint32_t uid = 0;
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[512] = {0xCA, 0xFE};
  ASSERT_EQ(qo_card(handle, 0, &uid), 0);
  ASSERT_EQ(qo_load_key(handle, 0, 1, key), 0);
  ASSERT_EQ(qo_authentication(handle, 0, 1), 0);
  ASSERT_EQ(qo_write(handle, 4, block), 0);
  {
    WriteLimit write_limit(100);
    EXPECT_EQ(qo_exit(handle), kSaveFailed);
  }
  EXPECT_EQ(read_file(path), std::string(image.begin(), image.end())) << "the old image is untouched";
  uint8_t back[512] = {};
  EXPECT_EQ(qo_read(handle, 4, back), 0) << "the reader is still open, its card in session";
  EXPECT_EQ(back[0], 0xCA);
  EXPECT_EQ(qo_exit(handle), 0) << "the caller can try again";
  EXPECT_EQ(static_cast<uint8_t>(read_file(path)[4 * kBlockSize]), 0xCA);
  unsetenv("QORV_SIM_CARD");
  unsetenv("QORV_SIM_SAVE");
}

TEST_F(CardImageTest, InitRefusesAMalformedImageAndTracesWhy) {
  write_file(path, "00112233\n");
  setenv("QORV_SIM_CARD", path.c_str(), 1);
  setenv("QORV_SIM_TRACE", "1", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(qo_init(14, 9600), -kBadArgument);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("line 1: 8 hex digits"), std::string::npos) << trace;
  EXPECT_NE(trace.find(path), std::string::npos) << trace;
  unsetenv("QORV_SIM_TRACE");

  const CardImage image = MemoryCard(CardType::Classic4K, {1, 2, 3, 4}).image();
  write_file(path, hex_text(image));
  ASSERT_EQ(qo_init(14, 9600), 14) << "a 4K card from its image";
  uint32_t atqa = 0;
  EXPECT_EQ(qo_request(14, 0, &atqa), 0);
  EXPECT_EQ(atqa, 0x0002u);
  EXPECT_EQ(qo_exit(14), 0);
  unsetenv("QORV_SIM_CARD");
}

// What qo_init and a call after it make of the files named in the settings, as a program sees
// them; run in a child, so that a read that would hang or grow without end fails the test.
std::string open_reader_with(const char* variable, const std::string& path, long* memory) {
  return in_child(
      [&] {
        setenv(variable, path.c_str(), 1);
        setenv("QORV_SIM_TRACE", "1", 1);
        const int32_t handle = qo_init(14, 9600);
        std::string result = "init " + std::to_string(handle);
        if (handle == 14) {
          uint32_t atqa = 0;
          result += ", request " + std::to_string(qo_request(14, 1, &atqa));
          qo_exit(14);
        }
        return result;
      },
      false, 20, memory);
}

// Hex text of a 1K card, with a comment that brings it to `size` bytes.
std::string hex_text_of_size(size_t size) {
  const std::string blocks = hex_text(pattern(1024, 1));
  return blocks + "#" + std::string(size - blocks.size() - 2, '-') + "\n";
}

// The reader opens each file once, without waiting, reads only a regular file, and no more of it
// than it needs: an image of 1 MiB at most, as the tool reads, and a few bytes of the field file.
TEST_F(CardImageTest, TheReaderReadsOnlyRegularFilesAndNoMoreThanItNeeds) {
  struct Case {
    const char* name;
    const char* variable;
    std::function<std::string(const std::string& path)> make;  // answers the path to name
    const char* answers;
    const char* traced;
  } const cases[] = {
      {"an image that is a FIFO", "QORV_SIM_CARD",
       [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0 ? p : "no FIFO"; }, "init -7",
       "not a regular file"},
      {"an image that is a device", "QORV_SIM_CARD", [](const std::string&) { return "/dev/zero"; }, "init -7",
       "not a regular file"},
      {"a sparse image of 3 GiB", "QORV_SIM_CARD",
       [](const std::string& p) {
         write_file(p, "");
         return truncate64(p.c_str(), off64_t{3} << 30) == 0 ? p : "not truncated";
       },
       "init -7", "it holds 3221225472 bytes; a card image holds at most 1048576 (1 MiB)"},
      {"an image one byte over 1 MiB", "QORV_SIM_CARD",
       [](const std::string& p) { return write_file(p, hex_text_of_size((1 << 20) + 1)), p; }, "init -7",
       "it holds 1048577 bytes"},
      {"an image of 1 MiB", "QORV_SIM_CARD",
       [](const std::string& p) { return write_file(p, hex_text_of_size(1 << 20)), p; }, "init 14, request 0", ""},
      {"a field file that is a device", "QORV_SIM_FIELD_FILE", [](const std::string&) { return "/dev/zero"; },
       "init 14, request 0", "field file '/dev/zero' not read: not a regular file"},
      {"a field file that is a FIFO", "QORV_SIM_FIELD_FILE",
       [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0 ? p : "no FIFO"; }, "init 14, request 0",
       "not a regular file"},
      {"a sparse field file of 3 GiB saying empty", "QORV_SIM_FIELD_FILE",
       [](const std::string& p) {
         write_file(p, "empty\n");
         return truncate64(p.c_str(), off64_t{3} << 30) == 0 ? p : "not truncated";
       },
       "init 14, request 1", ""},
  };
  for (const Case& c : cases) {
    std::remove(path.c_str());
    const std::string named = c.make(path);
    long memory = 0;
    const std::string seen = open_reader_with(c.variable, named, &memory);
    EXPECT_NE(seen.find(c.answers), std::string::npos) << c.name << ":\n" << seen;
    EXPECT_NE(seen.find(c.traced), std::string::npos) << c.name << ":\n" << seen;
    EXPECT_LT(memory, 256 * 1024) << c.name << ": KiB held at most";
  }
  std::remove(path.c_str());
}

// Another user swaps the image for a FIFO, again and again, between any look at it and its
// opening: the reader refuses the FIFO, and never waits on it. A helper thread swaps as fast as
// it can while the reader is opened a bounded number of times.
TEST_F(CardImageTest, AnImageSwappedForAFifoNeverHoldsTheReader) {
  const CardImage image = MemoryCard(CardType::Classic1K, {1, 2, 3, 4}).image();
  const std::string good = folder + "/good", spare = folder + "/spare";
  write_file(good, std::string(image.begin(), image.end()));
  ASSERT_EQ(link(good.c_str(), path.c_str()), 0);
  constexpr int kTries = 20000;
  const std::string seen = in_child(
      [&] {
        setenv("QORV_SIM_CARD", path.c_str(), 1);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
          for (unsigned i = 0; !stop; ++i) {
            const bool made = i % 2 == 0 ? mkfifo(spare.c_str(), 0600) == 0 : link(good.c_str(), spare.c_str()) == 0;
            if (made) rename(spare.c_str(), path.c_str());
          }
        });
        // Bounded by time as well, since a sanitized build runs many times slower: a reader that
        // waits on the FIFO never comes back to the clock, and the alarm ends the child.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int loaded = 0, refused = 0;
        for (int tries = 0; tries < kTries && std::chrono::steady_clock::now() < deadline; ++tries) {
          if (qo_init(14, 9600) == 14) {
            ++loaded;
            qo_exit(14);
          } else {
            ++refused;
          }
        }
        stop = true;
        swapper.join();
        return "loaded " + std::to_string(loaded) + ", refused " + std::to_string(refused);
      },
      false, 60);
  std::printf("at most %d tries while the image was swapped for a FIFO: %s\n", kTries, seen.c_str());
  EXPECT_EQ(seen.find("killed"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("loaded "), 0u) << seen;
}

// A decoy of another user's in a shared folder, readable and writable by all: a save neither
// replaces it nor gives its mode to the user's keys, and says why; the reader's save on exit
// fails with that reason traced, the reader staying open.
TEST_F(CardImageTest, ASaveNeverReplacesAnotherUsersFileNorTakesItsMode) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user's takes root to make";
  const std::string shared = folder + "/shared";
  mkdir(shared.c_str(), 0);
  chmod(shared.c_str(), 01777);
  const std::string decoy = shared + "/card1.img";
  const CardImage image = MemoryCard(CardType::Classic1K, {1, 2, 3, 4}).image();
  const std::string decoys(image.begin(), image.end());
  write_file(decoy, decoys);
  ASSERT_EQ(chown(decoy.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(decoy.c_str(), 0666), 0);
  const auto unchanged = [&](const char* when) {
    struct stat info {};
    ASSERT_EQ(lstat(decoy.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u) << when;
    EXPECT_EQ(info.st_mode & 07777, 0666u) << when;
    EXPECT_EQ(read_file(decoy), decoys) << when;
    EXPECT_EQ(folder_entries(shared), (std::vector<std::string>{".", "..", "card1.img"})) << when;
  };

  CardImageFile file;
  const std::string error = save_card_image(decoy, file, pattern(1024, 3));
  EXPECT_NE(error.find("a save never replaces another user's file"), std::string::npos) << error;
  unchanged("after a save");

  setenv("QORV_SIM_CARD", decoy.c_str(), 1);
  setenv("QORV_SIM_SAVE", "1", 1);
  setenv("QORV_SIM_TRACE", "1", 1);
  uint32_t uid = 0;
  uint8_t key[512] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t block[512] = {0xCA, 0xFE};
  ::testing::internal::CaptureStderr();
  const int32_t handle = qo_init(14, 9600);
  const bool written = qo_card(14, 0, &uid) == 0 && qo_load_key(14, 0, 1, key) == 0 &&
                       qo_authentication(14, 0, 1) == 0 && qo_write(14, 4, block) == 0;
  const int16_t exit_status = qo_exit(14);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  unsetenv("QORV_SIM_CARD");
  unsetenv("QORV_SIM_SAVE");
  unsetenv("QORV_SIM_TRACE");
  ASSERT_EQ(handle, 14) << "another user's image may be read";
  ASSERT_TRUE(written);
  EXPECT_EQ(exit_status, kSaveFailed);
  EXPECT_NE(trace.find("card image '" + decoy + "' not saved: it belongs to "), std::string::npos) << trace;
  unchanged("after the reader's save");
  ASSERT_EQ(chown(decoy.c_str(), 0, 0), 0);
  ::testing::internal::CaptureStderr();
  const int16_t read_status = qo_read(14, 4, block);
  const int16_t saved_status = qo_exit(14);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_status, 0) << "the reader is still open";
  EXPECT_EQ(saved_status, 0) << "the user's own image is saved";
  EXPECT_EQ(static_cast<uint8_t>(read_file(decoy)[4 * kBlockSize]), 0xCA);
  EXPECT_EQ(mode_of(decoy), 0666u) << "the user's own mode is kept";
}

// An image of the user's whose group the user is not in (root gave it, or the user left the
// group): the save cannot keep that group, and the image takes the user's own, which may hold
// other users. What the old group was given must not pass to it: it gets no more than everyone.
TEST_F(CardImageTest, AnImageThatCannotKeepItsGroupGivesTheUsersGroupNoMoreThanEveryone) {
  if (geteuid() != 0) GTEST_SKIP() << "a group the user is not in takes root to give";
  const std::string own = folder + "/own";
  mkdir(own.c_str(), 0755);
  ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
  const struct {
    mode_t before;  // for root's group, which nobody is not in
    mode_t after;   // for nobody's group
  } cases[] = {{0640, 0600}, {0660, 0600}, {0644, 0644}, {0604, 0604}};
  CardImageFile file;
  for (const auto& c : cases) {
    const std::string image = own + "/card" + std::to_string(c.before);
    write_file(image, "old image");
    ASSERT_EQ(chown(image.c_str(), 65534, 0), 0);
    ASSERT_EQ(chmod(image.c_str(), c.before), 0);
    ASSERT_EQ(save_unprivileged([&] { return save_card_image(image, file, pattern(1024, 5)); }), "") << c.before;
    struct stat info {};
    ASSERT_EQ(lstat(image.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, 65534u) << c.before;
    EXPECT_EQ(info.st_mode & 07777, c.after) << std::oct << c.before << ": the new group is given what root's had";
    EXPECT_EQ(read_file(image).size(), 1024u);
  }
}

// A read-only image is refused, as the shell's `>` refuses it, and stays as it was; root, whom
// `>` lets write any file, saves it and it stays read-only.
TEST_F(CardImageTest, AReadOnlyImageIsRefusedAsTheShellRefusesIt) {
  const std::string own = folder + "/own", image = own + "/card";
  mkdir(own.c_str(), 0755);
  write_file(image, "old image");
  chmod(image.c_str(), 0444);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(image.c_str(), 65534, 65534), 0);
  }
  CardImageFile file;
  const std::string error = save_unprivileged([&] { return save_card_image(image, file, pattern(1024, 2)); });
  EXPECT_NE(error.find("it is read-only"), std::string::npos) << error;
  EXPECT_EQ(read_file(image), "old image");
  EXPECT_EQ(mode_of(image), 0444u);
  EXPECT_EQ(folder_entries(own), (std::vector<std::string>{".", "..", "card"}));
  if (geteuid() != 0) return;
  ASSERT_EQ(chown(own.c_str(), 0, 0), 0);
  ASSERT_EQ(chown(image.c_str(), 0, 0), 0);
  ASSERT_EQ(save_card_image(image, file, pattern(1024, 2)), "");
  EXPECT_EQ(read_file(image).size(), 1024u);
  EXPECT_EQ(mode_of(image), 0444u);
}

// A save goes only where no other user can change what is in the folders on its way: each
// refusal names the folder or link at fault, why, and what to do. Links are followed as the
// kernel follows them (".." after a link is the parent of where it leads).
TEST_F(CardImageTest, ASaveGoesOnlyOnTheUsersOwnGround) {
  const bool root = geteuid() == 0;
  const auto made = [&](const std::string& name, mode_t mode) {
    const std::string made_path = folder + "/" + name;
    mkdir(made_path.c_str(), 0700);
    chmod(made_path.c_str(), mode);
    return made_path;
  };
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void()> make;
    const char* saved_as;  // under the test's folder
    const char* refused;   // empty: saved
    const char* written;   // where the image then is, under the test's folder
  } const cases[] = {
      {"a folder its group may write, without the sticky bit", false, [&] { made("group", 0770); },
       "group/card", "/group may be written by its group and has no sticky bit", ""},
      {"a folder anyone may write, without the sticky bit", false, [&] { made("anyone", 0777); }, "anyone/card",
       "/anyone may be written by anyone and has no sticky bit", ""},
      {"a sticky folder anyone may write", false, [&] { made("sticky", 01777); }, "sticky/card", "",
       "sticky/card"},
      {"a folder of the user's in one anyone may write", false,
       [&] {
         made("open", 0777);
         made("open/mine", 0700);
       },
       "open/mine/card", "/open may be written by anyone", ""},
      {"a folder of another user's", true,
       [&] { ASSERT_EQ(chown(made("theirs", 0755).c_str(), 65534, 65534), 0); }, "theirs/card",
       "/theirs belongs to nobody, who could change what is in it", ""},
      {"another user's link in a sticky folder to a folder of the user's", true,
       [&] {
         made("shared", 01777);
         made("private", 0700);
         const std::string link = folder + "/shared/dumps";
         ASSERT_EQ(symlink((folder + "/private").c_str(), link.c_str()), 0);
         ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
       },
       "shared/dumps/card", "/shared/dumps is a link of another user's (nobody)", ""},
      {"the user's own link to a folder", false,
       [&] {
         made("target", 0700);
         ASSERT_EQ(symlink("target", (folder + "/to-target").c_str()), 0);
       },
       "to-target/card", "", "target/card"},
      {"'..' after the user's own link", false,
       [&] {
         made("up", 0700);
         made("up/down", 0700);
         ASSERT_EQ(symlink("up/down", (folder + "/to-down").c_str()), 0);
       },
       "to-down/../card", "", "up/card"},
  };
  CardImageFile file;
  const CardImage image = pattern(1024, 4);
  for (const Case& c : cases) {
    if (c.needs_root && !root) continue;
    c.make();
    const std::string error = save_card_image(folder + "/" + c.saved_as, file, image);
    if (*c.refused == '\0') {
      EXPECT_EQ(error, "") << c.name;
      EXPECT_EQ(read_file(folder + "/" + c.written), std::string(image.begin(), image.end())) << c.name;
    } else {
      EXPECT_NE(error.find(folder + c.refused), std::string::npos) << c.name << ": " << error;
      EXPECT_NE(error.find(": save in a folder of your own"), std::string::npos) << c.name << ": " << error;
    }
  }
  if (root) {
    EXPECT_EQ(folder_entries(folder + "/private"), (std::vector<std::string>{".", ".."})) << "nothing made there";
  }
  EXPECT_EQ(folder_entries(folder + "/group"), (std::vector<std::string>{".", ".."})) << "nothing made there";
  // A name relative to the current folder: the folders above it are judged as well.
  const auto saved_from = [&](const std::string& current) {
    return in_child([&] { return chdir(current.c_str()) == 0 ? save_card_image("card", file, image) : "no chdir"; },
                    false, 20);
  };
  EXPECT_EQ(saved_from(folder + "/target"), "");
  EXPECT_EQ(read_file(folder + "/target/card"), std::string(image.begin(), image.end()));
  EXPECT_NE(saved_from(folder + "/open/mine").find(folder + "/open may be written by anyone"), std::string::npos);

  // The reader's save on exit traces the refusal, with the remedy; the reader stays open.
  const std::string group_image = folder + "/group/card";
  write_file(group_image, std::string(image.begin(), image.end()));
  setenv("QORV_SIM_CARD", group_image.c_str(), 1);
  setenv("QORV_SIM_SAVE", "1", 1);
  setenv("QORV_SIM_TRACE", "1", 1);
  ::testing::internal::CaptureStderr();
  const int32_t handle = qo_init(14, 9600);
  const int16_t exit_status = qo_exit(14);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  unsetenv("QORV_SIM_CARD");
  unsetenv("QORV_SIM_SAVE");
  unsetenv("QORV_SIM_TRACE");
  ASSERT_EQ(handle, 14);
  EXPECT_EQ(exit_status, kSaveFailed);
  EXPECT_NE(trace.find("card image '" + group_image + "' not saved: " + folder +
                       "/group may be written by its group and has no sticky bit, so another user could swap the "
                       "files in it: save in a folder of your own, or take the group's write away (chmod g-w " +
                       folder + "/group)"),
            std::string::npos)
      << trace;
  chmod((folder + "/group").c_str(), 0750);
  ::testing::internal::CaptureStderr();
  const int16_t saved_status = qo_exit(14);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(saved_status, 0) << "saved once the folder is the user's own ground";
}

void backdate(const std::string& file) {
  struct timespec times[2] = {};
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;  // an hour ago: made by an earlier run
  times[1] = times[0];
  utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A save killed half-way (here by the file-size limit's signal, as SIGKILL would) leaves its
// temporary file, and the card's keys in it. The next save to the folder removes it, but
// nothing that could be another save's at work (one of this run, or one that holds its lock),
// another user's, a link, or not a name of ours.
TEST_F(CardImageTest, ASaveRemovesTheTemporaryFilesOfSavesKilledHalfWay) {
  const CardImage image = pattern(1024, 5);
  write_file(path, std::string(image.begin(), image.end()));
  CardImageFile file;
  ASSERT_EQ(load_card_image(path, &file), "");
  const std::vector<std::string> before = folder_entries(folder);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const rlimit no_core = {0, 0}, small = {100, 100};
    setrlimit(RLIMIT_CORE, &no_core);
    setrlimit(RLIMIT_FSIZE, &small);
    std::signal(SIGXFSZ, SIG_DFL);
    save_card_image(path, file, pattern(1024, 6));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was killed half-way";
  std::vector<std::string> left = folder_entries(folder);
  ASSERT_EQ(left.size(), before.size() + 1);
  std::string killed;
  for (const std::string& name : left) {
    if (name.rfind(".qorv-", 0) == 0) killed = name;
  }
  ASSERT_FALSE(killed.empty());
  backdate(folder + "/" + killed);

  const std::string this_runs = ".qorv-00000000000000aa.tmp", held = ".qorv-00000000000000bb.tmp",
                    a_link = ".qorv-00000000000000cc.tmp", theirs = ".qorv-00000000000000dd.tmp",
                    not_ours = ".qorv-notours.tmp";
  for (const std::string& name : {this_runs, held, theirs, not_ours}) write_file(folder + "/" + name, "keys");
  ASSERT_EQ(symlink("card", (folder + "/" + a_link).c_str()), 0);
  for (const std::string& name : {held, a_link, theirs, not_ours}) backdate(folder + "/" + name);
  if (geteuid() == 0) ASSERT_EQ(chown((folder + "/" + theirs).c_str(), 65534, 65534), 0);
  const int held_fd = open((folder + "/" + held).c_str(), O_RDONLY);
  ASSERT_EQ(flock(held_fd, LOCK_EX), 0) << "a save of another process at work";

  ASSERT_EQ(save_card_image(path, file, image), "");
  std::vector<std::string> expected = before;
  for (const std::string& name : {this_runs, held, a_link, not_ours}) expected.push_back(name);
  if (geteuid() == 0) expected.push_back(theirs);  // otherwise the user's own, and left over
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_entries(folder), expected);
  EXPECT_EQ(read_file(path), std::string(image.begin(), image.end())) << "the link led to the image";

  close(held_fd);
  ASSERT_EQ(save_card_image(path, file, image), "");
  expected.erase(std::find(expected.begin(), expected.end(), held));
  EXPECT_EQ(folder_entries(folder), expected) << "once its save let go of it";
}

// Two programs saving images in one folder at once: every save succeeds, and neither takes the
// other's temporary file for one left over.
TEST_F(CardImageTest, TwoProgramsSavingInOneFolderAtOnceBothSave) {
  CardImageFile file;
  std::vector<pid_t> children;
  std::fflush(nullptr);
  for (const char* name : {"/card-a", "/card-b"}) {
    const pid_t child = fork();
    if (child == 0) {
      int failed = 0;
      for (int round = 0; round < 300; ++round) {
        if (save_card_image(folder + name, file, pattern(1024, round)) != "") ++failed;
      }
      _exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
  }
  EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{".", "..", "card-a", "card-b"}));
  EXPECT_EQ(read_file(folder + "/card-a"), read_file(folder + "/card-b"));
}

}  // namespace
}  // namespace qorvsim
