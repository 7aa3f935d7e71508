#include "report/engine.h"

#include "report/textformat.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QImageReader>
#include <cmath>

namespace report {

namespace {

constexpr double kEps = 1e-6;

enum class Scope { Report, Page, Group, Sub };

struct Binding {
    Pipeline* pipeline = nullptr;
    int field = -1;
    db::FieldType type = db::FieldType::String;
    QString fieldFormat;
    bool main = false; // read from the report's row snapshot
};

struct Accumulator {
    Binding b;
    CalcFunction fn = CalcFunction::Sum;
    Scope scope = Scope::Report;
    int group = -1;
    double sum = 0;
    qint64 money = 0;
    qint64 count = 0;
    void reset() { sum = 0; money = 0; count = 0; }
};

struct Prepared {
    const Element* e = nullptr;
    Binding b;
    int style = -1;
    int acc = -1;
};

struct PreparedBand {
    const Band* band = nullptr;
    std::vector<Prepared> els;
    const Element* sub = nullptr; // first sub-report element of the band
};

struct PreparedSub {
    const SubReport* sub = nullptr;
    Pipeline* pipeline = nullptr;
    Binding master;   // masterField of the report's row
    int detailField = -1;
    PreparedBand header, detail, summary;
    std::vector<int> accs;
};

struct PendingCount {
    int page;
    int item;
    SystemVariable var;
};

// Opens the pipelines a print reads and keeps their positions; puts everything back on
// leaving, also when the run fails.
class PipelineGuard {
public:
    PipelineGuard() = default;
    PipelineGuard(const PipelineGuard&) = delete;
    PipelineGuard& operator=(const PipelineGuard&) = delete;
    void add(Pipeline* p)
    {
        if (std::find(ps_.begin(), ps_.end(), p) != ps_.end())
            return;
        p->open();
        ps_.push_back(p);
        p->savePosition();
    }
    ~PipelineGuard()
    {
        for (auto it = ps_.rbegin(); it != ps_.rend(); ++it) {
            try {
                (*it)->restorePosition();
            } catch (...) {
            }
            try {
                (*it)->close();
            } catch (...) {
            }
        }
    }

private:
    std::vector<Pipeline*> ps_;
};

class Run {
public:
    Run(const Template& t, const PipelineLookup& lookup, QDateTime now)
        : t_(t), lookup_(lookup), now_(std::move(now))
    {
    }

    Document go();

private:
    Pipeline* findPipeline(const QString& name);
    Binding bind(const Element& e, Pipeline* bandPipeline, const QString& field);
    PreparedBand prepare(const Band& b, Pipeline* bandPipeline, Scope scope, int group);
    int styleFor(const Element& e);
    void snapshot(std::vector<QVariant>& row);
    QVariant valueOf(const Binding& b, const std::vector<QVariant>* row) const;
    QString breakValue(int g) const;

    double bandHeight(const PreparedBand& pb, const std::vector<QVariant>* row);
    double textHeight(const Prepared& p, const QString& text);
    QString textOf(const Prepared& p, const std::vector<QVariant>* row);
    void emitBand(const PreparedBand& pb, double x, double y, const std::vector<QVariant>* row,
              double fromTop = 0, double toTop = 1e9, double shift = 0);
    int imageFor(const Prepared& p, const std::vector<QVariant>* row);

    void startPage();
    void finishPage();
    void closeColumnRow();
    void ensureSpace(double h);
    void place(const PreparedBand& pb, const std::vector<QVariant>* row);
    void printDetail();
    void runSub(const PreparedSub& ps, double x);
    void accumulateMain();
    void accumulate(Accumulator& a, const QVariant& v);
    void resetScope(Scope s, int group = -1);
    const std::vector<QVariant>* pageRow() const;

    const Template& t_;
    PipelineLookup lookup_;
    QDateTime now_;
    Document doc_;
    PipelineGuard guard_;
    Pipeline* main_ = nullptr;
    std::vector<int> mainUsed_;
    std::vector<int> groupFields_;
    std::vector<QVariant> cur_, prev_;
    bool haveCur_ = false;
    bool curPrinted_ = false;
    bool anyRow_ = false;

    PreparedBand title_, pageHeader_, detail_, summary_, pageFooter_;
    std::vector<PreparedBand> groupHeaders_, groupFooters_;
    std::vector<std::unique_ptr<PreparedSub>> subs_;
    QHash<const Element*, PreparedSub*> subByElement_;
    std::vector<Accumulator> accs_;
    QHash<const Element*, int> styles_;
    QHash<QString, int> images_;
    std::vector<PendingCount> pending_;

    double printLeft_ = 0, printWidth_ = 0;
    double y_ = 0, limit_ = 0;
    bool bodyOnPage_ = false;
    int col_ = 0;
    double rowH_ = 0;
    double colWidth_ = 0;
};

Pipeline* Run::findPipeline(const QString& name)
{
    Pipeline* p = lookup_ ? lookup_(name) : nullptr;
    if (!p)
        throw Error(t_.fileName.isEmpty()
                        ? QStringLiteral("Die Datenquelle \"%1\" des Berichts ist nicht vorhanden.").arg(name)
                        : QStringLiteral("Die Datenquelle \"%1\" der Berichtsvorlage \"%2\" ist nicht vorhanden.")
                              .arg(name, t_.fileName));
    guard_.add(p);
    return p;
}

Binding Run::bind(const Element& e, Pipeline* bandPipeline, const QString& field)
{
    Binding b;
    b.pipeline = e.pipeline.isEmpty() ? bandPipeline : findPipeline(e.pipeline);
    if (!b.pipeline || field.isEmpty())
        return b;
    b.field = b.pipeline->fieldIndex(field);
    if (b.field < 0)
        return b;
    const auto fs = b.pipeline->fields();
    b.type = fs[b.field].type;
    b.fieldFormat = fs[b.field].displayFormat;
    b.main = b.pipeline == main_;
    if (b.main && std::find(mainUsed_.begin(), mainUsed_.end(), b.field) == mainUsed_.end())
        mainUsed_.push_back(b.field);
    return b;
}

int Run::styleFor(const Element& e)
{
    auto it = styles_.find(&e);
    if (it != styles_.end())
        return *it;
    const ItemStyle s = styleOf(e);
    doc_.styles.push_back(s);
    int idx = int(doc_.styles.size()) - 1;
    styles_.insert(&e, idx);
    return idx;
}

PreparedBand Run::prepare(const Band& b, Pipeline* bandPipeline, Scope scope, int group)
{
    PreparedBand pb;
    pb.band = &b;
    if (!b.enabled)
        return pb;
    for (const Element& e : b.elements) {
        Prepared p;
        p.e = &e;
        if (e.type == ElementType::SubReport) {
            if (!e.sub)
                continue;
            if (!pb.sub)
                pb.sub = &e;
            auto ps = std::make_unique<PreparedSub>();
            ps->sub = e.sub.get();
            ps->pipeline = findPipeline(e.sub->pipeline);
            if (!e.sub->masterField.isEmpty() && !e.sub->detailField.isEmpty()) {
                Element probe;
                ps->master = bind(probe, bandPipeline, e.sub->masterField);
                ps->detailField = ps->pipeline->fieldIndex(e.sub->detailField);
            }
            size_t before = accs_.size();
            ps->header = prepare(e.sub->header, ps->pipeline, Scope::Sub, -1);
            ps->detail = prepare(e.sub->detail, ps->pipeline, Scope::Sub, -1);
            ps->summary = prepare(e.sub->summary, ps->pipeline, Scope::Sub, -1);
            for (size_t i = before; i < accs_.size(); ++i)
                ps->accs.push_back(int(i));
            subByElement_.insert(&e, ps.get());
            subs_.push_back(std::move(ps));
            continue;
        }
        switch (e.type) {
        case ElementType::Field:
        case ElementType::CheckBox:
        case ElementType::Memo:
        case ElementType::Picture:
            p.b = bind(e, bandPipeline, e.field);
            break;
        case ElementType::Calc: {
            p.b = bind(e, bandPipeline, e.field);
            Accumulator a;
            a.b = p.b;
            a.fn = e.calc;
            a.scope = scope;
            a.group = group;
            accs_.push_back(a);
            p.acc = int(accs_.size()) - 1;
            break;
        }
        default:
            break;
        }
        p.style = styleFor(e);
        pb.els.push_back(p);
    }
    return pb;
}

void Run::snapshot(std::vector<QVariant>& row)
{
    for (int f : mainUsed_)
        row[f] = main_->value(f);
}

QVariant Run::valueOf(const Binding& b, const std::vector<QVariant>* row) const
{
    if (!b.pipeline || b.field < 0)
        return {};
    if (b.main)
        return row && b.field < int(row->size()) ? (*row)[b.field] : QVariant();
    if (b.pipeline->eof())
        return {};
    return b.pipeline->value(b.field);
}

QString Run::breakValue(int g) const
{
    int f = groupFields_[g];
    if (f < 0)
        return {};
    const QVariant& v = cur_[f];
    return v.isNull() ? QString() : v.toString();
}

QString Run::textOf(const Prepared& p, const std::vector<QVariant>* row)
{
    const Element& e = *p.e;
    switch (e.type) {
    case ElementType::Label:
        return e.text;
    case ElementType::Memo:
        return e.field.isEmpty() ? e.text : formatValue(valueOf(p.b, row), p.b.type, QString());
    case ElementType::Field:
        return formatValue(valueOf(p.b, row), p.b.type, e.format.isEmpty() ? p.b.fieldFormat : e.format);
    case ElementType::Calc: {
        const Accumulator& a = accs_[p.acc];
        if (a.fn == CalcFunction::Count)
            return e.format.isEmpty() ? QString::number(a.count) : formatNumber(double(a.count), e.format);
        QString fmt = e.format.isEmpty() ? a.b.fieldFormat : e.format;
        switch (a.b.type) {
        case db::FieldType::Money:
            return formatValue(QVariant(a.money), db::FieldType::Money, fmt);
        case db::FieldType::Integer:
        case db::FieldType::AutoInc:
            return fmt.isEmpty() ? QString::number(qint64(std::llround(a.sum))) : formatNumber(a.sum, fmt);
        default:
            return formatNumber(a.sum, fmt);
        }
    }
    case ElementType::System:
        switch (e.variable) {
        case SystemVariable::PrintDate:
            return formatDate(now_.date(), e.format);
        case SystemVariable::PrintTime:
            return formatDateTime(now_, e.format.isEmpty() ? QStringLiteral("hh:nn") : e.format);
        case SystemVariable::PrintDateTime:
            return formatDateTime(now_, e.format.isEmpty() ? QStringLiteral("dd.mm.yyyy hh:nn") : e.format);
        case SystemVariable::PageNumber:
            return QString::number(doc_.pageCount());
        case SystemVariable::PageCount:
        case SystemVariable::PageNofM:
            return {}; // filled in once the page count is known
        }
        return {};
    default:
        return {};
    }
}

double Run::textHeight(const Prepared& p, const QString& text)
{
    const ItemStyle& st = doc_.styles[p.style];
    QFontMetricsF fm(st.font);
    QRectF r = fm.boundingRect(QRectF(0, 0, p.e->width * kUnitsPerMm, 1e9),
                               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return r.height() / kUnitsPerMm;
}

double Run::bandHeight(const PreparedBand& pb, const std::vector<QVariant>* row)
{
    double h = pb.band->height;
    for (const Prepared& p : pb.els) {
        if (!p.e->stretch || (p.e->type != ElementType::Memo && !p.e->wordWrap))
            continue;
        double need = textHeight(p, textOf(p, row));
        if (need > p.e->height)
            h = std::max(h, pb.band->height + need - p.e->height);
    }
    return h;
}

int Run::imageFor(const Prepared& p, const std::vector<QVariant>* row)
{
    const Element& e = *p.e;
    QString key;
    QByteArray data;
    if (!e.field.isEmpty()) {
        QVariant v = valueOf(p.b, row);
        if (v.typeId() == QMetaType::QByteArray) {
            data = v.toByteArray();
            key = QStringLiteral("#data:") + QString::number(qHash(data));
        } else {
            key = v.toString();
        }
    } else {
        key = e.file;
    }
    if (key.isEmpty())
        return -1;
    auto it = images_.find(key);
    if (it != images_.end())
        return *it;
    QImage img;
    if (!data.isEmpty()) {
        img.loadFromData(data);
    } else {
        QString path = key;
        if (QFileInfo(path).isRelative() && !t_.folder.isEmpty())
            path = QDir(t_.folder).filePath(path);
        img.load(path);
    }
    int idx = -1;
    if (!img.isNull()) {
        doc_.images.push_back(img);
        idx = int(doc_.images.size()) - 1;
    }
    images_.insert(key, idx);
    return idx;
}

void Run::emitBand(const PreparedBand& pb, double x, double y, const std::vector<QVariant>* row,
               double fromTop, double toTop, double shift)
{
    auto& items = doc_.pages.back().items;
    for (const Prepared& p : pb.els) {
        const Element& e = *p.e;
        if (e.top < fromTop - kEps || e.top >= toTop - kEps)
            continue;
        PageItem it;
        it.style = p.style;
        it.rect = QRectF(x + e.left, y + e.top - shift, e.width, e.height);
        switch (e.type) {
        case ElementType::Label:
        case ElementType::Field:
        case ElementType::Calc:
        case ElementType::System:
        case ElementType::Memo: {
            it.kind = PageItem::Text;
            it.text = textOf(p, row);
            if (e.stretch && (e.type == ElementType::Memo || e.wordWrap))
                it.rect.setHeight(std::max(e.height, textHeight(p, it.text)));
            if (e.type == ElementType::System
                && (e.variable == SystemVariable::PageCount || e.variable == SystemVariable::PageNofM))
                pending_.push_back({doc_.pageCount() - 1, int(items.size()), e.variable});
            break;
        }
        case ElementType::Line:
            it.kind = PageItem::Line;
            break;
        case ElementType::Rectangle:
            it.kind = PageItem::Rect;
            break;
        case ElementType::CheckBox: {
            it.kind = PageItem::CheckBox;
            QVariant v = valueOf(p.b, row);
            it.checked = !v.isNull() && (p.b.type == db::FieldType::Boolean ? v.toBool() : numericValue(v, p.b.type) != 0);
            break;
        }
        case ElementType::Picture:
            it.kind = PageItem::Picture;
            it.image = imageFor(p, row);
            if (it.image < 0)
                continue;
            break;
        case ElementType::SubReport:
            continue;
        }
        items.push_back(std::move(it));
    }
}

const std::vector<QVariant>* Run::pageRow() const
{
    if (haveCur_)
        return curPrinted_ || !anyRow_ ? &cur_ : &prev_;
    return &prev_;
}

void Run::startPage()
{
    doc_.pages.emplace_back();
    resetScope(Scope::Page);
    y_ = t_.page.marginTop;
    limit_ = t_.page.height - t_.page.marginBottom - (t_.pageFooter.enabled ? t_.pageFooter.height : 0);
    bodyOnPage_ = false;
    col_ = 0;
    rowH_ = 0;
    if (t_.pageHeader.enabled) {
        const auto* row = haveCur_ ? &cur_ : &prev_;
        double h = bandHeight(pageHeader_, row);
        emitBand(pageHeader_, printLeft_, y_, row);
        y_ += h;
    }
}

void Run::finishPage()
{
    closeColumnRow();
    if (t_.pageFooter.enabled)
        emitBand(pageFooter_, printLeft_, t_.page.height - t_.page.marginBottom - t_.pageFooter.height, pageRow());
}

void Run::closeColumnRow()
{
    if (col_ > 0) {
        y_ += rowH_;
        col_ = 0;
        rowH_ = 0;
    }
}

void Run::ensureSpace(double h)
{
    closeColumnRow();
    if (y_ + h > limit_ + kEps && bodyOnPage_) {
        finishPage();
        startPage();
    }
}

void Run::place(const PreparedBand& pb, const std::vector<QVariant>* row)
{
    if (!pb.band || !pb.band->enabled)
        return;
    double h = bandHeight(pb, row);
    ensureSpace(h);
    emitBand(pb, printLeft_, y_, row);
    y_ += h;
    bodyOnPage_ = true;
}

void Run::accumulate(Accumulator& a, const QVariant& v)
{
    ++a.count;
    if (a.fn != CalcFunction::Sum || v.isNull())
        return;
    if (a.b.type == db::FieldType::Money)
        a.money += v.toLongLong();
    else
        a.sum += numericValue(v, a.b.type);
}

void Run::accumulateMain()
{
    for (Accumulator& a : accs_) {
        if (a.scope == Scope::Sub)
            continue;
        if (a.b.main)
            accumulate(a, a.b.field >= 0 ? cur_[a.b.field] : QVariant());
        else
            accumulate(a, a.b.pipeline && a.b.field >= 0 && !a.b.pipeline->eof() ? a.b.pipeline->value(a.b.field) : QVariant());
    }
}

void Run::resetScope(Scope s, int group)
{
    for (Accumulator& a : accs_)
        if (a.scope == s && (s != Scope::Group || a.group == group))
            a.reset();
}

void Run::runSub(const PreparedSub& ps, double x)
{
    for (int i : ps.accs)
        accs_[i].reset();
    auto placeSub = [&](const PreparedBand& pb) {
        if (!pb.band || !pb.band->enabled)
            return;
        double h = bandHeight(pb, nullptr);
        ensureSpace(h);
        emitBand(pb, x, y_, nullptr);
        y_ += h;
        bodyOnPage_ = true;
    };
    placeSub(ps.header);
    QString masterValue;
    bool linked = ps.master.field >= 0 && ps.detailField >= 0;
    if (linked) {
        QVariant mv = valueOf(ps.master, &cur_);
        masterValue = mv.isNull() ? QString() : mv.toString();
    }
    Pipeline* p = ps.pipeline;
    for (p->first(); !p->eof(); p->next()) {
        if (linked) {
            QVariant dv = p->value(ps.detailField);
            if ((dv.isNull() ? QString() : dv.toString()) != masterValue)
                continue;
        }
        for (int i : ps.accs) {
            Accumulator& a = accs_[i];
            accumulate(a, a.b.pipeline == p && a.b.field >= 0 ? p->value(a.b.field) : QVariant());
        }
        placeSub(ps.detail);
    }
    placeSub(ps.summary);
}

void Run::printDetail()
{
    const Band& b = *detail_.band;
    if (!b.enabled) {
        // Rows still count for the sums of a report that shows only totals.
        accumulateMain();
        curPrinted_ = true;
        return;
    }
    const std::vector<QVariant>* row = &cur_;
    if (detail_.sub) {
        const Element& se = *detail_.sub;
        double splitTop = se.top;
        double splitBottom = se.top + se.height;
        // Upper part with everything that starts above the sub-report's bottom.
        ensureSpace(splitTop);
        accumulateMain();
        emitBand(detail_, printLeft_, y_, row, -1e9, splitBottom);
        y_ += splitTop;
        bodyOnPage_ = true;
        curPrinted_ = true;
        runSub(*subByElement_.value(&se), printLeft_ + se.left);
        double rest = b.height - splitBottom;
        if (rest > kEps) {
            ensureSpace(rest);
            emitBand(detail_, printLeft_, y_, row, splitBottom, 1e9, splitBottom);
            y_ += rest;
        }
        return;
    }
    double h = bandHeight(detail_, row);
    if (t_.page.columns > 1) {
        if (col_ == 0) {
            if (y_ + h > limit_ + kEps && bodyOnPage_) {
                finishPage();
                startPage();
            }
            rowH_ = h;
        }
        rowH_ = std::max(rowH_, h);
        accumulateMain();
        emitBand(detail_, printLeft_ + col_ * (colWidth_ + t_.page.columnGap), y_, row);
        bodyOnPage_ = true;
        curPrinted_ = true;
        if (++col_ >= t_.page.columns)
            closeColumnRow();
        return;
    }
    ensureSpace(h);
    accumulateMain();
    emitBand(detail_, printLeft_, y_, row);
    y_ += h;
    bodyOnPage_ = true;
    curPrinted_ = true;
}

Document Run::go()
{
    doc_.title = t_.name;
    doc_.width = t_.page.width;
    doc_.height = t_.page.height;
    doc_.landscape = t_.page.landscape;
    printLeft_ = t_.page.marginLeft;
    printWidth_ = t_.page.width - t_.page.marginLeft - t_.page.marginRight;
    colWidth_ = t_.page.columnWidth > 0
                    ? t_.page.columnWidth
                    : (printWidth_ - t_.page.columnGap * (t_.page.columns - 1)) / t_.page.columns;

    if (!t_.pipeline.isEmpty())
        main_ = findPipeline(t_.pipeline);
    title_ = prepare(t_.title, main_, Scope::Report, -1);
    pageHeader_ = prepare(t_.pageHeader, main_, Scope::Report, -1);
    for (int g = 0; g < int(t_.groups.size()); ++g) {
        groupHeaders_.push_back(prepare(t_.groups[g].header, main_, Scope::Group, g));
        groupFooters_.push_back(prepare(t_.groups[g].footer, main_, Scope::Group, g));
        int f = main_ ? main_->fieldIndex(t_.groups[g].breakField) : -1;
        if (main_ && f < 0)
            throw Error(QStringLiteral("Das Gruppenfeld \"%1\" fehlt in der Datenquelle \"%2\".")
                            .arg(t_.groups[g].breakField, main_->name()));
        groupFields_.push_back(f);
        if (f >= 0 && std::find(mainUsed_.begin(), mainUsed_.end(), f) == mainUsed_.end())
            mainUsed_.push_back(f);
    }
    detail_ = prepare(t_.detail, main_, Scope::Report, -1);
    summary_ = prepare(t_.summary, main_, Scope::Report, -1);
    pageFooter_ = prepare(t_.pageFooter, main_, Scope::Page, -1);

    const int nfields = main_ ? int(main_->fields().size()) : 0;
    cur_.assign(nfields, QVariant());
    prev_.assign(nfields, QVariant());

    const int ngroups = int(t_.groups.size());
    std::vector<QString> breaks(ngroups);
    if (main_) {
        main_->first();
        haveCur_ = !main_->eof();
        if (haveCur_)
            snapshot(cur_);
    }
    startPage();
    place(title_, &cur_);
    if (main_) {
        while (haveCur_) {
            curPrinted_ = false;
            std::vector<QString> nb(ngroups);
            for (int g = 0; g < ngroups; ++g)
                nb[g] = breakValue(g);
            int changed = anyRow_ ? ngroups : 0;
            if (anyRow_)
                for (int g = 0; g < ngroups; ++g)
                    if (nb[g] != breaks[g]) {
                        changed = g;
                        break;
                    }
            if (anyRow_)
                for (int g = ngroups - 1; g >= changed; --g)
                    place(groupFooters_[g], &prev_);
            for (int g = changed; g < ngroups; ++g) {
                if (t_.groups[g].newPage && anyRow_ && bodyOnPage_) {
                    finishPage();
                    startPage();
                }
                resetScope(Scope::Group, g);
                place(groupHeaders_[g], &cur_);
            }
            breaks = nb;
            printDetail();
            anyRow_ = true;
            prev_.swap(cur_);
            main_->next();
            haveCur_ = !main_->eof();
            if (haveCur_)
                snapshot(cur_);
        }
        if (anyRow_)
            for (int g = ngroups - 1; g >= 0; --g)
                place(groupFooters_[g], &prev_);
    } else {
        haveCur_ = true; // no data: the detail band prints once
        printDetail();
        haveCur_ = false;
    }
    place(summary_, anyRow_ ? &prev_ : &cur_);
    finishPage();

    const int total = doc_.pageCount();
    for (const PendingCount& pc : pending_) {
        PageItem& it = doc_.pages[pc.page].items[pc.item];
        it.text = pc.var == SystemVariable::PageCount
                      ? QString::number(total)
                      : QStringLiteral("Seite %1 von %2").arg(pc.page + 1).arg(total);
    }
    return std::move(doc_);
}

} // namespace

Document layoutReport(const Template& tpl, const PipelineLookup& lookup, const QDateTime& printTime)
{
    Run run(tpl, lookup, printTime);
    return run.go();
}

} // namespace report
