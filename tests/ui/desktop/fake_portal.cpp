// A stand-in for the desktop portal on the session bus, for tests: answers
// org.freedesktop.portal.Settings.Read of org.freedesktop.appearance color-scheme with the one
// argument (0 no preference, 1 dark, 2 light), wrapped twice as the portal's first version
// did. Prints "ready" once it owns the portal's name, then serves until it is terminated.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <iostream>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

class PortalSettings : public QDBusVirtualObject {
  public:
    explicit PortalSettings(quint32 scheme) : scheme_(scheme) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override {
        if (call.interface() != kInterface || call.member() != QStringLiteral("Read")) {
            return false;
        }
        const QList<QVariant> args = call.arguments();
        if (args.size() == 2 &&
            args[0].toString() == QStringLiteral("org.freedesktop.appearance") &&
            args[1].toString() == QStringLiteral("color-scheme")) {
            const QDBusVariant inner(QVariant::fromValue(scheme_));
            bus.send(
                call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
        } else {
            bus.send(call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                           QStringLiteral("Requested setting not found")));
        }
        return true;
    }

  private:
    quint32 scheme_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool ok = false;
    const quint32 scheme = argc == 2 ? QString::fromLocal8Bit(argv[1]).toUInt(&ok) : 0;
    if (!ok) {
        std::cerr << "usage: " << argv[0] << " COLOR-SCHEME\n";
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    PortalSettings settings(scheme);
    if (!bus.registerVirtualObject(kPath, &settings) || !bus.registerService(kService)) {
        std::cerr << "cannot serve " << kService.toStdString() << ": "
                  << bus.lastError().message().toStdString() << "\n";
        return 1;
    }
    std::cout << "ready" << std::endl;
    return app.exec();
}
