#pragma once

#include <QProcess>
#include <QString>

namespace uitest {

// The stand-in desktop portal (fake_portal) on the test's session bus, answering the given
// color-scheme ("0" no preference, "1" dark, "2" light) while this object lives.
class StandInPortal {
  public:
    explicit StandInPortal(const QString& colorScheme);
    ~StandInPortal();
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    // True once it serves; otherwise what it said.
    bool Ready() const { return ready_; }
    QString Output() const { return output_; }

  private:
    QProcess process_;
    bool ready_ = false;
    QString output_;
};

}  // namespace uitest
