#include "gui/update/qt_http_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <memory>

namespace vortalis {

namespace {

// A transfer that stalls this long ends with a failure.
constexpr int kTimeoutMs = 15000;

bool Success(int status) { return status >= 200 && status <= 299; }

std::string Reason(const QNetworkReply& reply) {
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 0 && !Success(status)) {
    const QString phrase = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return ("HTTP " + QString::number(status) + (phrase.isEmpty() ? "" : " " + phrase)).toStdString();
  }
  // Our own aborts are handled before; a cancel here is the time-out.
  if (reply.error() == QNetworkReply::OperationCanceledError || reply.error() == QNetworkReply::TimeoutError)
    return "no answer within " + std::to_string(kTimeoutMs / 1000) + " s";
  return reply.errorString().toStdString();
}

}  // namespace

bool QtHttpClient::Get(const std::string& url, const TChunkSink& sink) {
  QNetworkAccessManager manager;
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(kTimeoutMs);
  const std::unique_ptr<QNetworkReply> reply(manager.get(request));

  std::int64_t received = 0;
  bool stopped = false, late = false;
  std::exception_ptr failure;
  // Hands what has arrived to the sink. An error page is not what was asked
  // for, and may never end: the transfer stops there and the status is the
  // reason.
  auto drain = [&] {
    if (stopped || failure) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && !Success(status)) {
      reply->abort();
      return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const std::int64_t total = length.isValid() ? length.toLongLong() : -1;
    while (reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->read(1 << 16);
      received += chunk.size();
      try {
        if (!sink(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())), received, total)) {
          stopped = true;
          reply->abort();
          return;
        }
      } catch (...) {
        failure = std::current_exception();
        reply->abort();
        return;
      }
    }
  };

  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // A reply that trickles in (a byte now and then) ends at the deadline.
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    late = true;
    reply->abort();
  });
  if (const auto left = Remaining(); left != std::chrono::milliseconds::max())
    deadline.start(static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
  if (!reply->isFinished()) loop.exec();
  if (reply->error() == QNetworkReply::NoError) drain();

  if (failure) std::rethrow_exception(failure);
  if (stopped) return false;
  if (late) throw EUpdateError("no complete answer before the deadline");
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || (status != 0 && !Success(status))) throw EUpdateError(Reason(*reply));
  return true;
}

}  // namespace vortalis
