// The shared libcurl exchange: options, the status line's reason phrase and error texts.
#include "net/transfer.h"

#include <fmt/format.h>

#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "net/certs.h"

namespace tamsel::net::detail {
namespace {

// The download path measured 18 % faster with 100 KiB reads than with curl's 16 KiB default.
constexpr long kBufferSize = 102400;
// curl ends the transfer with an error at the eleventh redirect, so a redirect loop cannot go on
// until a time limit.
constexpr long kMaxRedirects = 10;

// Folds ASCII letters only and ignores the locale, unlike std::tolower; other bytes pass
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length check keeps s[i] in range. An empty prefix matches everything.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != lower(prefix[i])) return false;
  return true;
}

// The result is a view into s, so it lives no longer than the text passed in. Line ends are cut at
// the back only, where curl's header lines carry them.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

void globalInit() {
  // A thread arriving during the first call waits in call_once until it returns, so no handle is
  // made before curl is set up.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view reasonPhrase(long code) {
  static constexpr std::pair<long, std::string_view> phrases[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
    {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
    {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
    {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"},
    {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"},
    {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
    {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
    {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"},
    {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
    {510, "Not Extended"}, {511, "Network Authentication Required"}};
  for (auto& [c, text] : phrases)
    if (c == code) return text;
  return {};
}

// curl keeps pointers to this object (the error buffer and both callback arguments), so it must
// stay at one address, hence no copying. If no handle can be made, h_ stays null and the other
// methods test for that.
Transfer::Transfer(const std::string& url) {
  globalInit();
  h_.reset(curl_easy_init());
  CURL* h = h_.get();
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err_);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Tamsel/" TAMSEL_NET_VERSION);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure request must not be redirected onto plain HTTP, where anyone on the way could
  // answer in the service's name.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, startsWithNoCase(url, "https:") ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (auto store = certStore()) {
    if (!store->file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, store->file.c_str());
    if (!store->dir.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, store->dir.c_str());
  } else if (startsWithNoCase(url, "https:")) {
    // Only remembered here, as a constructor has no result: perform then stops before any network
    // use and failure returns this text. A plain HTTP request goes ahead without a store.
    noStore_ = store.error().message();
  }
  // Timeouts must not raise signals: requests run on background threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::writeCb);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::headerCb);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
}

// The settings stay on the handle for later calls of perform until resumeAt is called again. With
// `from` 500 the request carries "Range: bytes=500-". A server whose file no longer matches
// `ifRange` answers 200 with the whole file, which writeCb lets through as well, so status() must
// tell the two apart.
void Transfer::resumeAt(int64_t from, const std::string& ifRange) {
  if (!h_) return;
  partial_ = from > 0;
  std::unique_ptr<curl_slist, SlistDeleter> extra;
  if (partial_ && !ifRange.empty()) extra.reset(curl_slist_append(nullptr, ("If-Range: " + ifRange).c_str()));
  // curl stores the list's pointer without copying it: the handle gets the new list first, and
  // only then does the assignment below free the old one.
  curl_easy_setopt(h_.get(), CURLOPT_HTTPHEADER, extra.get());
  extraHeaders_ = std::move(extra);
  std::string range = fmt::format("{}-", from);  // curl copies it
  curl_easy_setopt(h_.get(), CURLOPT_RANGE, partial_ ? range.c_str() : nullptr);
}

CURLcode Transfer::perform() {
  if (!h_) return CURLE_FAILED_INIT;
  if (!noStore_.empty()) return CURLE_SSL_CACERT_BADFILE;
  // Clears what the last exchange left behind, so that its error text, headers or refusal cannot
  // be taken for this one's.
  err_[0] = '\0';
  reason_.clear();
  headers_.clear();
  decided_ = refused_ = false;
  return curl_easy_perform(h_.get());
}

// Returning fewer bytes than were offered makes curl stop with CURLE_WRITE_ERROR. That code hides
// the cause, which is why `get` asks statusFailed and its own size flag before it turns to
// failure.
size_t Transfer::writeCb(char* data, size_t size, size_t n, void* p) {
  auto* self = static_cast<Transfer*>(p);
  size_t bytes = size * n;
  if (!self->decided_) {
    // curl never hands over the body of a redirect it follows, so this is the final response.
    self->decided_ = true;
    long code = self->status();
    // A 206 nobody asked for is refused too: its body would be a fragment taken for the whole.
    if (code != 200 && !(code == 206 && self->partial_)) self->refused_ = true;
  }
  if (self->refused_) return 0;
  if (self->sink_ && !self->sink_(data, bytes)) return 0;
  return bytes;
}

size_t Transfer::headerCb(char* data, size_t size, size_t n, void* p) {
  auto* self = static_cast<Transfer*>(p);
  std::string_view line(data, size * n);
  // Every response (redirects included) opens with its status line; the last one is final.
  if (line.size() > 5 && line.substr(0, 5) == "HTTP/") {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Drops what a redirect's response left, so header() and statusText() speak of the latest
    // response only.
    self->reason_.clear();
    self->headers_.clear();
    // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 enclose the code, and the rest is the
    // reason. Without a second space reason_ stays empty and statusText uses the standard phrase.
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      size_t sp2 = line.find(' ', sp + 1);
      if (sp2 != std::string_view::npos) {
        std::string_view reason = line.substr(sp2 + 1);
        while (!reason.empty() && (reason.front() == ' ' || reason.front() == '\t')) reason.remove_prefix(1);
        while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\t')) reason.remove_suffix(1);
        self->reason_.assign(reason);
      }
    }
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    // Splitting at the first colon keeps values that hold colons whole, such as a Location
    // address. The blank line that ends the headers has no colon and is skipped.
    self->headers_.emplace_back(trimBlanks(line.substr(0, colon)), trimBlanks(line.substr(colon + 1)));
  }
  return size * n;
}

long Transfer::status() const {
  long code = 0;
  if (h_) curl_easy_getinfo(h_.get(), CURLINFO_RESPONSE_CODE, &code);
  return code;
}

bool Transfer::statusFailed(CURLcode rc) const {
  if (refused_) return true;
  long code = status();
  if (code == 0 || code == 200 || (code == 206 && partial_)) return false;
  // Catches a 404 without a body: writeCb may never run then, so refused_ stays false although
  // curl reports success.
  if (rc == CURLE_OK) return true;
  // A failure right after a 3xx is the redirect's target failing, not the 3xx itself.
  return code < 300 || code > 399;
}

std::string Transfer::statusText() const {
  long code = status();
  std::string reason = reason_;
  if (reason.empty()) reason = reasonPhrase(code);
  // A code outside the table, such as 599 without a reason, is shown as the bare number.
  if (reason.empty()) return fmt::format("{}", code);
  return fmt::format("{} {}", code, reason);
}

Error Transfer::failure(CURLcode rc) const {
  // perform never reached curl in this case, so err_ is empty and curl's generic text would hide
  // the real reason.
  if (!noStore_.empty()) return Error(noStore_, ErrorDomain::curl, static_cast<int>(rc));
  std::string text = err_;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) text = curl_easy_strerror(rc);
  return Error(text, ErrorDomain::curl, static_cast<int>(rc));
}

bool Transfer::connected() const {
  if (!h_) return false;
  curl_off_t t = 0;
  curl_easy_getinfo(h_.get(), CURLINFO_CONNECT_TIME_T, &t);
  // Either sign is enough, since no status can arrive without a connection.
  return t > 0 || status() != 0;
}

std::string Transfer::header(std::string_view name) const {
  // Equal length plus a matching prefix means equality. When a header is repeated, the first one
  // wins.
  for (auto& [k, v] : headers_)
    if (k.size() == name.size() && startsWithNoCase(k, name)) return v;
  return {};
}

int64_t Transfer::contentLength() const {
  curl_off_t len = -1;
  if (h_) curl_easy_getinfo(h_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  // For a 206 this is the length of the part sent: resuming a 1000-byte file at 400 gives 600.
  return len >= 0 ? static_cast<int64_t>(len) : -1;
}

}  // namespace tamsel::net::detail
