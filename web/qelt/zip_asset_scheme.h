// A custom URL scheme that serves a web page's files out of a ZIP archive held in memory:
// "/" and the empty path give "index.html", any other path names an entry (leading slashes
// dropped, no decoding), answered whole with its Content-Type and open CORS headers; every
// request gets exactly one answer, errors as plain-text 404 or 500. Copies share one archive
// reader behind one lock; callable on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "sylk/handlers.h"
#include "sylk/http.h"
#include "zip/archive_reader.h"
#include "zip/error.h"

namespace qelt {

class ZipAssetScheme {
 public:
  // Reads the archive's entry list. The bytes are borrowed and must outlive every copy.
  static base::Result<ZipAssetScheme, zip::Error> open(std::span<const uint8_t> archive);

  // Answers the request through the responder, once, before it returns. The lock on the
  // archive is held from the lookup to the end of the read and released before answering.
  void serve_zip_asset(const sylk::HttpRequest& request,
                       sylk::CustomProtocolResponder responder) const;

 private:
  using Archive = base::PoisonMutex<zip::ArchiveReader>;
  explicit ZipAssetScheme(std::shared_ptr<Archive> archive) : archive_(std::move(archive)) {}
  sylk::HttpResponse answer(const sylk::HttpRequest& request) const;

  std::shared_ptr<Archive> archive_;
};

}  // namespace qelt
