#pragma once
// The default error handler: an exception that reaches the event loop is shown with its
// message, and the program goes on.
#include <QApplication>
#include <exception>

namespace ui {

// The text an exception shows: the German message of an engine error, what() of any other
// standard exception, a general text otherwise.
QString exceptionMessage(std::exception_ptr e);
// Shows E through the dialog service's error box; a ui::Cancelled shows nothing.
void showException(std::exception_ptr e);

// The program's application object: catches exceptions of event handlers and slots.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ui
