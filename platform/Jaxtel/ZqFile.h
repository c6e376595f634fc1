#pragma once
// The file layer of ZqCore: file specs, text files read in their encoding,
// and folders iterated through a name filter. Every file it reads is a
// regular file of at most File::kMaxBytes, opened without blocking, so a
// device, a FIFO or a huge file answers an error code at once instead of
// blocking or reading for ever.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZqCore {

// Error codes of the file layer.
inline constexpr int kFileErrorOpen = 2;         // missing or unreadable
inline constexpr int kFileErrorEncoding = 37;    // bytes not valid in the encoding
inline constexpr int kFileErrorTruncated = 38;   // a character cut short at the end
inline constexpr int kFileErrorNotRegular = 40;  // a folder, device, FIFO or socket
inline constexpr int kFileErrorTooLarge = 41;
inline constexpr int kFileErrorRead = 42;

// A path on the file system.
class FileSpec {
 public:
  FileSpec() = default;

  // Makes the spec of `path`: "~" at its start is the user's home, a
  // relative path is taken from the current folder, "." and ".." steps
  // are taken away. 0, or kFileErrorOpen for an empty path.
  int resolve(std::u16string_view path);
  // The spec `relative` leads to from this one ("..": the folder this
  // one lies in).
  FileSpec changed(std::u16string_view relative) const;

  const std::string& path() const { return path_; }
  std::u16string getPath() const;
  std::u16string getName() const;
  // The path, a folder's with a trailing "\" when `markFolders`.
  std::u16string getAbsoluteURI(bool markFolders) const;
  bool exists() const;
  bool isFolder() const;

 private:
  std::string path_;
};

// A text file, read whole on open and decoded in its encoding.
class File {
 public:
  static constexpr std::size_t kMaxBytes = 16u << 20;

  explicit File(FileSpec spec);

  // 0, kFileErrorOpen, kFileErrorNotRegular, kFileErrorTooLarge or
  // kFileErrorRead.
  int open();
  void close();
  const FileSpec& spec() const { return spec_; }
  // The bytes read on open.
  const std::string& contents() const { return bytes_; }

  // The encoding its byte-order mark names: "UCS-4LE", "UCS-4BE",
  // "UCS-2LE", "UCS-2BE" or "UTF-8"; empty without a mark (or unopened).
  std::string getEncoding() const;
  // The encoding the next reads use: one of the above, "UTF8", or
  // "ISO-8859-1" (Latin-1, the system encoding, which reads every byte).
  void setEncoding(std::string name);
  // The system encoding's name list; its first name is the one to set.
  static std::string systemEncoding();
  static bool isUnicodeEncoding(std::string_view name);

  // Reads `length` characters from the position (-1: to the end) in the
  // encoding (the mark's when none was set, else UTF-8). 0, or
  // kFileErrorEncoding / kFileErrorTruncated with `text` empty and the
  // position where it was; kFileErrorOpen when not open.
  int read(std::u16string& text, long length = -1);
  // Back to the first character (behind a byte-order mark).
  void rewind();

 private:
  std::size_t markLength() const;

  FileSpec spec_;
  bool open_ = false;
  std::string bytes_;
  std::size_t at_ = 0;
  std::string encoding_;
};

// The whole text of a script file: in the encoding its byte-order mark
// names; without one as UTF-8, and when that fails (37 or 38) a second
// time in the system encoding. 0 or the file layer's code.
int ReadScriptText(const FileSpec& spec, std::u16string& text);

// Says which entries of a folder a walk hands on: files whose name matches
// the pattern (shell wildcards), and every subfolder.
class FileFilter {
 public:
  explicit FileFilter(std::u16string pattern);
  virtual ~FileFilter();
  FileFilter(const FileFilter&) = delete;
  FileFilter& operator=(const FileFilter&) = delete;

  virtual bool test(const std::u16string& name) const;
  virtual void onFile(const FileSpec& file) = 0;
  virtual void onFolder(const FileSpec& folder) = 0;

 private:
  std::string pattern_;
};

class Folder {
 public:
  explicit Folder(FileSpec spec);
  // Hands each entry to the filter, `depth` levels down (1: this folder's
  // own entries). 0, or kFileErrorOpen when the folder cannot be read.
  int iterate(FileFilter& filter, int depth);

 private:
  FileSpec spec_;
};

}  // namespace ZqCore
