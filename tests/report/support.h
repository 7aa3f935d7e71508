#pragma once
// Shared helpers of the report tests: a scripted interaction and page inspection.
#include "report/document.h"
#include "report/pipeline.h"
#include "report/report.h"

#include <QDate>
#include <deque>

namespace reporttest {

// Records previews, printer dialogs and search dialogs; answers from queues.
class ScriptedInteraction : public report::Interaction {
public:
    ScriptedInteraction() { report::setInteraction(this); }
    ~ScriptedInteraction() override { report::setInteraction(nullptr); }

    void preview(report::Report&, const report::Document& doc, QWidget*) override
    {
        previews.push_back(doc.pageCount());
        lastPreview = doc;
    }
    bool choosePrinter(QPrinter&, int pageCount, bool allowFile, QWidget*) override
    {
        printerDialogs.push_back(pageCount);
        lastAllowFile = allowFile;
        return false;
    }
    bool askSearchValues(std::vector<report::SearchValue>& values, QWidget*) override
    {
        asked.push_back(values);
        if (searchAnswers.empty())
            return false;
        auto answer = searchAnswers.front();
        searchAnswers.pop_front();
        for (size_t i = 0; i < values.size() && i < answer.size(); ++i)
            values[i].value = answer[i];
        return true;
    }

    std::vector<int> previews;
    report::Document lastPreview;
    std::vector<int> printerDialogs;
    bool lastAllowFile = false;
    std::vector<std::vector<report::SearchValue>> asked;
    std::deque<QStringList> searchAnswers;
};

// Texts of a page in order of appearance.
inline QStringList texts(const report::Document& doc, int page)
{
    QStringList out;
    for (const auto& it : doc.pages.at(page).items)
        if (it.kind == report::PageItem::Text)
            out << it.text;
    return out;
}

// The first text item with TEXT on PAGE, or nullptr.
inline const report::PageItem* findText(const report::Document& doc, int page, const QString& text)
{
    for (const auto& it : doc.pages.at(page).items)
        if (it.kind == report::PageItem::Text && it.text == text)
            return &it;
    return nullptr;
}

// Owners as the ballot and most tests use them.
inline std::unique_ptr<report::MemoryPipeline> owners(const QString& name = QStringLiteral("Eigentuemer"))
{
    using db::FieldType;
    auto p = std::make_unique<report::MemoryPipeline>(
        name, std::vector<report::PipelineField>{{"IDBesitzer", FieldType::String, 10},
                                                 {"NameLang", FieldType::String, 100},
                                                 {"AnzahlFlur", FieldType::Integer},
                                                 {"FlurGesamt", FieldType::Float},
                                                 {"Guthaben", FieldType::Money},
                                                 {"GebDatum", FieldType::Date},
                                                 {"Anwesend", FieldType::Boolean},
                                                 {"Ort", FieldType::String, 25}});
    return p;
}

} // namespace reporttest
