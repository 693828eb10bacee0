/*
 * Runs FAKE_PORTAL with the colour scheme as its argument, with stderr merged into stdout. It
 * keeps every line until one reads "ready" or 5 s pass without output. Destruction asks the
 * process to end, then kills it if it does not.
 */
#include "stand_in_portal.h"

namespace uitest {
namespace {

constexpr int kTimeoutMs = 5000;

}  // namespace

StandInPortal::StandInPortal(const QString& colorScheme) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral(FAKE_PORTAL), {colorScheme});
    while (!ready_ && process_.waitForReadyRead(kTimeoutMs)) {
        while (process_.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process_.readLine());
            output_ += line;
            ready_ = ready_ || line.trimmed() == QStringLiteral("ready");
        }
    }
}

StandInPortal::~StandInPortal() {
    process_.terminate();
    if (!process_.waitForFinished(kTimeoutMs)) process_.kill();
    process_.waitForFinished(kTimeoutMs);
}

}  // namespace uitest
