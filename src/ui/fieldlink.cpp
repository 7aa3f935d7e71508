#include "ui/fieldlink.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "db/field.h"
#include "ui/errorhandler.h"

#include <QFocusEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

namespace ui {

namespace {

// The caption the window shows beside W: its form row's label or a label naming it as buddy.
QString shownCaption(QWidget* w)
{
    QLabel* label = nullptr;
    for (QWidget* p = w->parentWidget(); p && !label; p = p->isWindow() ? nullptr : p->parentWidget())
        if (auto* form = qobject_cast<QFormLayout*>(p->layout()))
            for (QWidget* in = w; in && in != p && !label; in = in->parentWidget())
                label = qobject_cast<QLabel*>(form->labelForField(in));
    if (!label)
        for (QLabel* l : w->window()->findChildren<QLabel*>())
            if (l->buddy() == w) {
                label = l;
                break;
            }
    if (!label)
        return QString();
    QString t = label->text();
    t.remove(QLatin1Char('&'));
    t = t.trimmed();
    if (t.endsWith(QLatin1Char(':')))
        t.chop(1);
    return t.trimmed();
}

} // namespace

FieldLink::FieldLink(DataEditor* editor, QWidget* widget) : QObject(widget), widget_(widget), editor_(editor) {}

void FieldLink::bind(db::DataSource* source, const QString& fieldName)
{
    for (const auto& c : conns_)
        disconnect(c);
    conns_.clear();
    source_ = source;
    fieldName_ = fieldName;
    modified_ = false;
    if (source) {
        conns_ << connect(source, &db::DataSource::dataChanged, this, [this] {
            if (!startingEdit_)
                refresh();
        });
        conns_ << connect(source, &db::DataSource::stateChanged, this, &FieldLink::stateChanged);
        conns_ << connect(source, &db::DataSource::fieldChanged, this, [this](db::Field* f) {
            if (!storing_ && !startingEdit_ && f && f == field())
                refresh();
        });
        conns_ << connect(source, &db::DataSource::updateData, this, &FieldLink::storeForPost);
        conns_ << connect(source, &db::DataSource::attachedChanged, this, [this](bool on) {
            // Detached: keep what is shown and take no input; attached: follow again.
            if (on)
                refresh();
            else
                updateEditable();
        });
    }
    refresh();
}

db::Dataset* FieldLink::dataset() const
{
    return source_ ? source_->dataset() : nullptr;
}

db::Field* FieldLink::field() const
{
    db::Dataset* ds = dataset();
    if (!ds || !ds->isActive() || fieldName_.isEmpty())
        return nullptr;
    return ds->findField(fieldName_);
}

bool FieldLink::isFrozen() const
{
    return source_ && !source_->isAttached();
}

void FieldLink::setReadOnly(bool on)
{
    readOnly_ = on;
    updateEditable();
}

bool FieldLink::canModify() const
{
    if (readOnly_)
        return false;
    db::Field* f = field();
    // Query results are read-only.
    return f && !f->isReadOnly() && !qobject_cast<db::Query*>(f->dataset());
}

void FieldLink::updateEditable()
{
    editor_->setModifiable(canModify());
}

void FieldLink::refresh()
{
    if (isFrozen())
        return;
    modified_ = false;
    loading_ = true;
    try {
        editor_->loadValue(field());
    } catch (...) {
        loading_ = false;
        throw;
    }
    loading_ = false;
    updateEditable();
}

void FieldLink::reload()
{
    refresh();
}

void FieldLink::stateChanged()
{
    // A change of state while the user types (the edit this editor started) keeps the text.
    if (modified_ || startingEdit_)
        updateEditable();
    else
        refresh();
}

bool FieldLink::userEdited()
{
    if (loading_)
        return true;
    if (modified_)
        return true;
    db::Field* f = field();
    if (!f || !canModify()) {
        refresh();
        return false;
    }
    db::Dataset* ds = f->dataset();
    if (!ds->isEditing()) {
        // Going into edit (an empty dataset takes a new row) must not reload what was typed.
        startingEdit_ = true;
        try {
            ds->edit();
        } catch (...) {
            startingEdit_ = false;
            showException(std::current_exception());
            refresh();
            return false;
        }
        startingEdit_ = false;
    }
    modified_ = true;
    emit editing();
    return true;
}

void FieldLink::storeTyped(db::Field& f)
{
    modified_ = false;
    storing_ = true;
    try {
        editor_->storeValue(f);
    } catch (const db::Error& e) {
        // The field kept its old value; the editor shows it again. The message names the
        // field by the caption the user sees, not by its column name.
        storing_ = false;
        refresh();
        const QString caption = shownCaption(widget_);
        const QString named = QStringLiteral("„%1“").arg(f.name());
        if (caption.isEmpty() || caption == f.name() || !e.message().contains(named))
            throw;
        QString text = e.message();
        text.replace(named, QStringLiteral("„%1“").arg(caption));
        throw db::Error(e.code(), text);
    } catch (...) {
        storing_ = false;
        refresh();
        throw;
    }
    storing_ = false;
}

bool FieldLink::commit()
{
    if (!modified_)
        return true;
    db::Field* f = field();
    if (!f || !f->dataset()->isEditing()) {
        refresh();
        return false;
    }
    try {
        storeTyped(*f);
    } catch (...) {
        showException(std::current_exception());
        return false;
    }
    refresh();
    emit written();
    if (postOnChange_) {
        if (db::Dataset* ds = dataset(); ds && ds->isEditing()) {
            try {
                ds->post();
            } catch (...) {
                showException(std::current_exception());
                return false;
            }
        }
    }
    return true;
}

void FieldLink::storeForPost()
{
    // The dataset posts (another command or a move): what was typed goes in first; a refusal
    // stops the post, and whoever posted shows why.
    db::Field* f = modified_ ? field() : nullptr;
    if (!f) {
        modified_ = false;
        return;
    }
    storeTyped(*f);
    emit written();
}

void FieldLink::watch(QWidget* w, bool commitOnEnter)
{
    w->installEventFilter(this);
    if (!commitOnEnter)
        enterIsText_.insert(w);
}

bool FieldLink::eventFilter(QObject* o, QEvent* e)
{
    switch (e->type()) {
    case QEvent::FocusIn:
        emit entered();
        break;
    case QEvent::FocusOut: {
        // A popup of the editor itself (a drop-down list, the calendar) or another window
        // taking the focus is not leaving the editor.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
            break;
        if (!commit())
            widget_->setFocus(Qt::OtherFocusReason);
        break;
    }
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !enterIsText_.contains(o)
            && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            commit();
        } else if (k->key() == Qt::Key_Escape && modified_) {
            refresh();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(o, e);
}

void bindFields(db::DataSource* source, std::initializer_list<Binding> bindings)
{
    for (const Binding& b : bindings)
        b.editor->link().bind(source, b.field);
}

} // namespace ui
