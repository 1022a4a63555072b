/*
 * Opens a file for reading through zlib and turns zlib's error state into a yes-or-no answer and a
 * message.
 */
#include "physics/src/GzipFile.h"

#include <cerrno>
#include <cstring>

#include "framework/interface/Exception.h"

namespace pellix {

GzipFile::GzipFile(std::string const& path, char const* kind, unsigned bufferSize)
    : handle_(gzopen(path.c_str(), "rb")) {
  if (!handle_)
    throw edm::Exception(edm::errors::FileOpenError)
        << "cannot open " << kind << " file " << path << ": " << std::strerror(errno);
  // zlib accepts a buffer size only before the first read.
  gzbuffer(handle_, bufferSize);
}

bool GzipFile::failed() const {
  int error = Z_OK;
  gzerror(handle_, &error);
  // Z_STREAM_END is a normal end of data, not a failure.
  return error != Z_OK && error != Z_STREAM_END;
}

std::string GzipFile::errorText() const {
  int error = Z_OK;
  return std::string("cannot decompress: ") + gzerror(handle_, &error);
}

}  // namespace pellix
