// The media side of JetKvmDevice: what the JetKVM's virtual media offer, the drive state it
// said last, its storage listing and space, and the JSON-RPC calls every media step is made of.
// Every request travels over the viewer's connection.
#include "core/drivers/jetkvm/jetkvm_device.h"

#include "core/drivers/jetkvm/jetkvm_connection.h"
#include "core/drivers/jetkvm/jetkvm_viewer.h"
#include "core/wall/media_words.h"
#include "core/wall/remembered_digests.h"


namespace zorv::core {

namespace {

base::Error connectionEndedError()
{
    return base::Error("dropped", "The connection to the JetKVM ended");
}

} // namespace

QString JetKvmDevice::storageKey() const
{
    return QStringLiteral("jetkvm\n") + address.toString(QUrl::FullyEncoded) + u'\n' + number;
}

std::optional<MediaOffers> JetKvmDevice::mediaWays() const
{
    if (!mediaKnown)
        return std::nullopt;
    return jetkvm::mediaOffer(lastStatus && lastStatus->atx.enabled);
}

void JetKvmDevice::keepMediaState(const base::Result<json::Value>& answer)
{
    if (answer.ok()) {
        mediaKnown = true;
        mediaState = answer.value();
    } else if (answer.error() == base::Error("action_failed", "Method not found")) {
        mediaKnown = false;
        mediaState = json::Value();
    }
}

std::optional<MountedMedia> JetKvmDevice::mountedNow() const
{
    if (!mediaKnown)
        return std::nullopt;
    return jetkvm::readMounted(mediaState, lastListing, rememberedDigests(), storageKey());
}

void JetKvmDevice::askOn(const QPointer<JetKvmConnection>& connection, const QString& method,
                         const QJsonObject& params, std::function<void(base::Result<json::Value>)> answer,
                         std::optional<int> timeoutMs)
{
    if (!connection)
        return answer(connectionEndedError());
    connection->ask(method, params, std::move(answer), timeoutMs.value_or(0));
}

void JetKvmDevice::withMediaConnection(std::function<void(base::Result<QPointer<JetKvmConnection>>)> answer)
{
    forgetTrouble();
    viewer->withConnection(false, [answer = std::move(answer)](base::Result<QPointer<JetKvmConnection>> got) {
        if (got.ok() && !got.value())
            return answer(connectionEndedError());
        answer(std::move(got));
    });
}

void JetKvmDevice::askVm(const QPointer<JetKvmConnection>& connection,
                         std::function<void(base::Result<std::optional<MountedMedia>>)> answer)
{
    askOn(connection, QStringLiteral("getVirtualMediaState"), {},
          [self = QPointer<JetKvmDevice>(this), answer = std::move(answer)](base::Result<json::Value> got) {
              if (!self)
                  return;
              if (!got.ok())
                  return answer(got.error());
              self->keepMediaState(got);
              answer(self->mountedNow());
          });
}

void JetKvmDevice::listFiles(const QPointer<JetKvmConnection>& connection,
                             std::function<void(base::Result<jetkvm::Files>)> answer)
{
    askOn(connection, QStringLiteral("listStorageFiles"), {},
          [self = QPointer<JetKvmDevice>(this), answer = std::move(answer)](base::Result<json::Value> got) {
              if (!self)
                  return;
              if (!got.ok())
                  return answer(got.error());
              jetkvm::Files files = jetkvm::readFiles(got.value(), rememberedDigests(), self->storageKey());
              self->lastListing = files.entries;
              answer(std::move(files));
          });
}

void JetKvmDevice::askMedia(std::function<void(base::Result<MediaList>)> answer)
{
    const QPointer<JetKvmDevice> self(this);
    withMediaConnection([self, answer = std::move(answer)](base::Result<QPointer<JetKvmConnection>> got) {
        if (!self)
            return;
        if (!got.ok())
            return answer(got.error());
        const QPointer<JetKvmConnection> connection = got.value();
        self->askVm(connection, [self, connection, answer](base::Result<std::optional<MountedMedia>> vm) {
            if (!vm.ok())
                return answer(vm.error());
            self->listFiles(connection, [self, connection, answer](base::Result<jetkvm::Files> files) {
                if (!files.ok())
                    return answer(files.error());
                askOn(connection, QStringLiteral("getStorageSpace"), {},
                      [self, answer, listed = std::move(files).value()](base::Result<json::Value> space) {
                          if (!self)
                              return;
                          if (!space.ok() && (space.error().is("in_use") || space.error().is("dropped")))
                              return answer(space.error());
                          MediaList list;
                          list.images = listed.images;
                          list.left_out = listed.leftOut;
                          list.whole = listed.whole;
                          if (!listed.whole) {
                              list.notes << withoutFinalDot(
                                  jetkvm::listNotWhole(QStringLiteral("not every image on it may be shown here"))
                                      .messageText());
                          }
                          if (space.ok()) {
                              const jetkvm::Space read = jetkvm::readSpace(space.value());
                              if (read.used && read.free) {
                                  list.free = *read.free;
                                  list.size = *read.used + *read.free;
                              }
                          }
                          list.mounted = self->mountedNow();
                          list.offers = self->mediaWays().value_or(jetkvm::mediaOffer(false));
                          list.uploading = self->uploadUnderWay();
                          answer(std::move(list));
                      });
            });
        });
    });
}

void JetKvmDevice::lookDueNow()
{
    lastLook = now() - paces.lookEvery - 1;
}

} // namespace zorv::core
