#include "ui/placement.h"

#include "ui/windows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace ui {

namespace {

bool onSomeScreen(const QRect& r)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(r))
            return true;
    return false;
}

class PlacementKeeper : public QObject {
public:
    PlacementKeeper(QWidget* w, QString ini, QString key)
        : QObject(w), w_(w), ini_(std::move(ini)), key_(std::move(key))
    {
        w->installEventFilter(this);
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (w_ && o == w_->windowHandle() && e->type() == QEvent::Expose && shownSize_.isValid()
            && w_->windowHandle()->isExposed()) {
            // A window resized by the program meanwhile keeps what it was given.
            QTimer::singleShot(0, w_, [w = w_, size = shownSize_] {
                if (w && w->size() == size)
                    fitOnScreen(w);
            });
            shownSize_ = QSize();
        }
        if (o != w_ || e->spontaneous())
            return false;
        if (e->type() == QEvent::Show) {
            // A kept window opens again where it was closed. A dialog would be centred anew
            // over its parent, and a window last placed by its frame (centred, or moved onto
            // the screen) would be mapped with its inner place taken for the frame's: lower
            // and to the right by the frame. Placed by its inner area, it stands where it was.
            // The Show event comes before the window is mapped.
            if (placed_.isValid() && !(w_->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
                w_->setGeometry(QRect(placed_.topLeft(), w_->size()));
            // Once it is up its frame is known (under a window manager only once it is mapped):
            // a stored place that reaches past the screen's edge is moved fully onto it.
            shownSize_ = w_->size();
            if (QWindow* handle = w_->windowHandle())
                handle->installEventFilter(this);
        }
        // A dialog closed by accept/reject is only hidden; a closed window is still visible here.
        if ((e->type() == QEvent::Close && w_->isVisible()) || e->type() == QEvent::Hide) {
            storePlacement(w_, ini_, key_);
            placed_ = (w_->isMaximized() || w_->isMinimized()) ? w_->normalGeometry() : w_->geometry();
        }
        return false;
    }

private:
    QPointer<QWidget> w_;
    QRect placed_; // the inner area where the window was last closed
    QSize shownSize_; // the size it was shown with, until it is first exposed
    QString ini_;
    QString key_;
};

} // namespace

void restorePlacement(QWidget* w, const QString& iniFile, const QString& key, bool maximizedByDefault)
{
    QSettings ini(iniFile, QSettings::IniFormat);
    ini.beginGroup(key);
    if (!ini.contains(QStringLiteral("Width"))) {
        if (maximizedByDefault)
            w->setWindowState(w->windowState() | Qt::WindowMaximized);
        return;
    }
    QRect r(ini.value(QStringLiteral("Left")).toInt(), ini.value(QStringLiteral("Top")).toInt(),
            ini.value(QStringLiteral("Width")).toInt(), ini.value(QStringLiteral("Height")).toInt());
    if (r.width() < 50 || r.height() < 50)
        r.setSize(w->size());
    if (!onSomeScreen(r)) {
        if (QScreen* s = QGuiApplication::primaryScreen())
            r.moveCenter(s->availableGeometry().center());
    }
    w->setGeometry(r);
    fitOnScreen(w);
    const QString state = ini.value(QStringLiteral("State")).toString();
    if (state == QLatin1String("Maximized"))
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    else
        w->setWindowState(w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
}

void storePlacement(const QWidget* w, const QString& iniFile, const QString& key)
{
    QSettings ini(iniFile, QSettings::IniFormat);
    ini.beginGroup(key);
    const bool max = w->isMaximized();
    const QRect r = (max || w->isMinimized()) ? w->normalGeometry() : w->geometry();
    if (r.isValid()) {
        ini.setValue(QStringLiteral("Left"), r.x());
        ini.setValue(QStringLiteral("Top"), r.y());
        ini.setValue(QStringLiteral("Width"), r.width());
        ini.setValue(QStringLiteral("Height"), r.height());
    }
    ini.setValue(QStringLiteral("State"), max ? QStringLiteral("Maximized") : QStringLiteral("Normal"));
    ini.endGroup();
    ini.sync();
}

void keepPlacement(QWidget* w, const QString& iniFile, const QString& key, bool maximizedByDefault)
{
    restorePlacement(w, iniFile, key, maximizedByDefault);
    new PlacementKeeper(w, iniFile, key);
}

} // namespace ui
