#pragma once
#include <zlib.h>

#include <string>

namespace pellix {

// A text file read through zlib, plain or gzip-compressed alike; closed
// with the object.
class GzipFile {
public:
  // Throws edm::Exception (FileOpenError): "cannot open <kind> file <path>: <reason>".
  GzipFile(std::string const& path, char const* kind, unsigned bufferSize);
  ~GzipFile() { gzclose(handle_); }
  GzipFile(GzipFile const&) = delete;
  GzipFile& operator=(GzipFile const&) = delete;

  gzFile handle() const { return handle_; }
  // Whether a read failed, or met damaged or truncated compressed data.
  bool failed() const;
  // "cannot decompress: <zlib's message>".
  std::string errorText() const;

private:
  gzFile handle_;
};

}  // namespace pellix
