/*
 * Shows one line edit per search value, in the given order, and hands the typed texts back through
 * values(). accept checks every value with searchValueOf and keeps the dialog open at the first
 * one that cannot be read. edits_ and values_ therefore stay aligned by index from construction
 * on.
 */
#include "report/searchdialog.h"

#include "ui/dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace report {

SearchDialog::SearchDialog(const std::vector<SearchValue>& values, QWidget* parent)
    : QDialog(parent), values_(values)
{
    setWindowTitle(QStringLiteral("Hegemark - Suche"));
    setObjectName(QStringLiteral("SearchDialog"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Bitte geben Sie die Suchwerte für den Bericht ein:"), this));
    auto* form = new QFormLayout;
    for (const auto& v : values_) {
        auto* e = new QLineEdit(v.value, this);
        // The edit carries the value's name as its object name, so it can be found by that name.
        e->setObjectName(v.name);
        // Only date values get a placeholder; the type is otherwise used only by searchValueOf.
        if (v.type == QLatin1String("date"))
            e->setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
        form->addRow(v.caption.isEmpty() ? v.name : v.caption, e);
        edits_.push_back(e);
    }
    lay->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SearchDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);
}

void SearchDialog::accept()
{
    // A value that cannot be read is told while the values can still be corrected.
    const auto vs = values();
    // The index aligns each checked value with its edit, so focus lands on the edit holding the
    // faulty text.
    for (size_t i = 0; i < vs.size(); ++i) {
        try {
            searchValueOf(vs[i]);
        } catch (const Error& e) {
            ui::dialogs().error(e.message());
            edits_[i]->setFocus();
            edits_[i]->selectAll();
            return;
        }
    }
    QDialog::accept();
}

std::vector<SearchValue> SearchDialog::values() const
{
    // A copy of the given values with only the texts replaced; pipeline, name, caption and type
    // are kept.
    std::vector<SearchValue> out = values_;
    for (size_t i = 0; i < out.size(); ++i)
        out[i].value = edits_[i]->text();
    return out;
}

} // namespace report
