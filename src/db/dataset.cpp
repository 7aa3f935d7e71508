/*
 * Keeps the current row of a cursor-like dataset and runs its states: Inactive, Browse, Edit and
 * Insert. The row sits in buffer_, with data fields first and lookup or calculated fields after
 * dataFieldCount_. Data fields are fetched lazily through readField, as unread_ marks them.
 * Derived fields are rebuilt by ensureDerived whenever derivedDirty_ is set. Edits go through
 * setFieldValue, and edit and append snapshot buffer_ and unread_ in saved_ and savedUnread_ so
 * that cancel can restore them. The storage work is left to doOpen, doClose, doPost and doDelete.
 * Registered DataSources receive state, data and content signals only while attached, and a master
 * DataSource drives the detail through onMasterMoved.
 */
#include "dataset.h"
#include "connection.h"
#include "datasource.h"
#include "filter.h"

#include <QMetaMethod>
#include <cstring>

namespace db {

// The reload on another connection's commit runs only in Browse state.
Dataset::Dataset(Connection* conn, QObject* parent) : QObject(parent), conn_(conn)
{
    // An edit in progress is never touched: its post writes only the fields it changed.
    if (conn_)
        connect(conn_, &Connection::othersCommitted, this, [this] {
            if (state_ == DatasetState::Browse)
                othersCommitted();
        });
}

Dataset::~Dataset()
{
    // Clears each live source's back pointer, so a source outliving the dataset does not reach it.
    for (auto& s : sources_)
        if (s)
            s->dataset_ = nullptr;
}

void Dataset::open()
{
    // Opening an active dataset does nothing.
    if (isActive())
        return;
    if (!conn_ || !conn_->isOpen())
        throw Error(ErrorCode::Inactive, QStringLiteral("Keine Verbindung zum Datenordner."));
    doOpen();
}

void Dataset::close()
{
    if (!isActive())
        return;
    // Unposted changes are dropped, as when a window is closed without saving.
    doClose();
    // Fields, row and snapshot are emptied; eof and bof both true mark the dataset as empty.
    fields_.resize(0);
    buffer_.clear();
    saved_.clear();
    eof_ = bof_ = true;
    setState(DatasetState::Inactive);
    notifyDataChanged();
}

Field* Dataset::findField(const QString& name) const
{
    // Exact-case hash lookup first, then a case-insensitive scan over all fields.
    const auto it = byName_.find(name);
    if (it != byName_.end())
        return fields_[size_t(it->second)].get();
    for (const auto& f : fields_)
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field* Dataset::knownName(const char* text, qsizetype size) const
{
    // The cache matches on the pointer of the caller's text and also on a copy of its bytes, so
    // the same pointer with changed contents misses. The index check covers fields rebuilt with
    // fewer entries.
    for (const NameHit& h : nameHits_)
        if (h.text == text && h.size == size && h.index < int(fields_.size()) && std::memcmp(h.copy, text, size_t(size)) == 0)
            return fields_[size_t(h.index)].get();
    return nullptr;
}

Field* Dataset::knownName(const char* text) const
{
    // The same without the length: the copy ends where the text does.
    for (const NameHit& h : nameHits_)
        if (h.text == text && h.index < int(fields_.size()) && std::strncmp(h.copy, text, size_t(h.size)) == 0 && text[h.size] == 0)
            return fields_[size_t(h.index)].get();
    return nullptr;
}

void Dataset::rememberName(const char* text, qsizetype size, const Field* f) const
{
    // Names that were not found, or are longer than the copy buffer, are not cached.
    if (!f || size > qsizetype(sizeof(NameHit::copy)))
        return;
    // Entries are overwritten in turn; the modulo wraps the counter around the fixed array.
    NameHit& h = nameHits_[nameHitNext_++ % nameHits_.size()];
    h = {text, size, f->index(), {}};
    std::memcpy(h.copy, text, size_t(size));
}

Field* Dataset::findField(QLatin1StringView name) const
{
    if (Field* f = knownName(name.data(), name.size()))
        return f;
    Field* f = findField(QString(name));
    rememberName(name.data(), name.size(), f);
    return f;
}

Field& Dataset::fieldByName(QLatin1StringView name) const
{
    if (Field* f = findField(name))
        return *f;
    // Reached only when the name is unknown; the QString overload raises the matching error.
    return fieldByName(QString(name));
}

Field& Dataset::fieldByName(const char* name) const
{
    if (Field* f = knownName(name))
        return *f;
    const qsizetype size = qsizetype(std::strlen(name));
    // Pure ASCII reads the same as Latin-1 and takes the cached Latin-1 path. Any byte of 0x80 or
    // above means the name is read as UTF-8 instead.
    for (qsizetype i = 0; i < size; ++i) {
        if (uchar(name[i]) >= 0x80) {
            Field& f = fieldByName(QString::fromUtf8(name, size));
            rememberName(name, size, &f);
            return f;
        }
    }
    return fieldByName(QLatin1StringView(name, size));
}

Field& Dataset::fieldByName(const QString& name) const
{
    if (Field* f = findField(name))
        return *f;
    // An inactive dataset has no fields, so this case is reported as Inactive instead of
    // FieldMissing.
    if (!isActive())
        throw Error(ErrorCode::Inactive, QStringLiteral("Die %1 ist nicht geöffnet (Feld „%2“).").arg(describe(), name));
    throw Error(ErrorCode::FieldMissing, QStringLiteral("Feld „%1“ nicht gefunden (%2).").arg(name, describe()));
}

void Dataset::addLookupField(const QString& name, int size, const Field::Lookup& lookup)
{
    // Extra fields take effect only at the next buildDataFields, after the data fields.
    extraFields_.push_back({name, FieldType::String, size, FieldKind::Lookup, lookup});
}

void Dataset::addCalculatedField(const QString& name, FieldType type, int size)
{
    extraFields_.push_back({name, type, size, FieldKind::Calculated, {}});
}

// An insert in progress counts as a row even in a dataset that has no rows.
bool Dataset::isEmpty() const { return eof_ && bof_ && state_ != DatasetState::Insert; }

void Dataset::buildDataFields(const std::vector<ColumnDef>& cols)
{
    // Data columns get indices 0 to n-1 and extra fields follow. dataFieldCount_ separates the two
    // ranges of buffer_, while unread_ and used_ cover the data range only.
    fields_.clear();
    int i = 0;
    for (const auto& c : cols)
        fields_.push_back(std::make_unique<Field>(this, i++, c.name, c.type, c.size, FieldKind::Data));
    dataFieldCount_ = i;
    for (const auto& e : extraFields_) {
        auto f = std::make_unique<Field>(this, i++, e.name, e.type, e.size, e.kind);
        f->setLookup(e.lookup);
        fields_.push_back(std::move(f));
    }
    buffer_.assign(fields_.size(), QVariant());
    byName_.clear();
    // Field indices may have changed, so the name cache is emptied.
    nameHits_.fill({});
    for (const auto& f : fields_)
        byName_.emplace(f->name(), f->index());
    unread_.assign(size_t(dataFieldCount_), 0);
    used_.assign(size_t(dataFieldCount_), 0);
    usedGrew_ = true;
}

void Dataset::loadRow(const std::vector<QVariant>& values)
{
    // Only data slots are copied. Every data field is then marked not read, so its first access
    // goes through readField, and derived fields are recomputed.
    buffer_.resize(fields_.size());
    for (int i = 0; i < dataFieldCount_ && i < int(values.size()); ++i)
        buffer_[i] = values[i];
    std::fill(unread_.begin(), unread_.end(), 0);
    derivedDirty_ = true;
}

void Dataset::clearBuffer()
{
    std::fill(unread_.begin(), unread_.end(), 0);
    buffer_.assign(fields_.size(), QVariant());
    // Text fields start as empty strings and all others as null.
    for (int i = 0; i < int(fields_.size()); ++i)
        if (fields_[i]->type() == FieldType::String || fields_[i]->type() == FieldType::Memo)
            buffer_[i] = QString();
    derivedDirty_ = true;
}

const QVariant& Dataset::bufferValue(int index) const
{
    // An index out of range yields a shared null value.
    static const QVariant none;
    if (index < 0 || index >= int(buffer_.size()))
        return none;
    // A stale row is read again before any field of it is returned.
    if (rowStale()) [[unlikely]]
        const_cast<Dataset*>(this)->rereadRow();
    if (index < dataFieldCount_) {
        // Records that this column has been asked for at least once.
        if (!used_[size_t(index)]) {
            used_[size_t(index)] = 1;
            usedGrew_ = true;
        }
        if (unread_[size_t(index)] != Read)
            const_cast<Dataset*>(this)->readField(index);
    } else if (derivedDirty_) {
        const_cast<Dataset*>(this)->ensureDerived();
    }
    return buffer_[index];
}

void Dataset::setBufferValue(int index, const QVariant& v)
{
    if (index >= 0 && index < int(buffer_.size())) {
        buffer_[index] = v;
        if (index < dataFieldCount_)
            unread_[size_t(index)] = 0;
    }
}

void Dataset::ensureDerived()
{
    // inCalc_ stops recursion while onCalcFields itself reads fields.
    if (!derivedDirty_ || inCalc_)
        return;
    // Cleared before the work, so field reads made by the lookups do not start it again.
    derivedDirty_ = false;
    if (fields_.size() == size_t(dataFieldCount_))
        return;
    // Without a row every lookup is left blank and onCalcFields is not called.
    const bool haveRow = !(eof_ && bof_) || state_ == DatasetState::Insert;
    for (size_t i = dataFieldCount_; i < fields_.size(); ++i) {
        Field& f = *fields_[i];
        if (f.kind() != FieldKind::Lookup)
            continue;
        buffer_[i] = QString();
        if (!haveRow)
            continue;
        const auto& lk = f.lookup();
        // Keys pair by position, e.g. keyFields "A;B" with lookupKeyFields "X;Y" gives SELECT
        // "res" FROM "tab" WHERE "X" = ? AND "Y" = ? LIMIT 1, with A bound to 1 and B to 2.
        const QStringList keys = lk.keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        const QStringList lkeys = lk.lookupKeyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QStringList conds;
        for (const auto& k : lkeys)
            conds << QStringLiteral("\"%1\" = ?").arg(k);
        Statement& st = conn_->prepare(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE %3 LIMIT 1")
                                           .arg(lk.resultField, lk.lookupTable, conds.join(QLatin1String(" AND "))));
        bool anyKey = false;
        for (int k = 0; k < keys.size(); ++k) {
            const QVariant kv = fieldByName(keys[k]).value();
            // The query result is taken only when at least one key is non-empty; with all keys
            // empty the lookup stays blank.
            anyKey = anyKey || (kv.isValid() && !kv.toString().isEmpty());
            st.bind(k + 1, kv);
        }
        if (anyKey && st.step())
            buffer_[i] = st.value(0).toString();
        // The reset lets the same prepared statement be bound again for the next lookup or row.
        st.reset();
    }
    if (onCalcFields && haveRow) {
        inCalc_ = true;
        try {
            onCalcFields(*this);
        } catch (...) {
            inCalc_ = false;
            throw;
        }
        inCalc_ = false;
    }
}

void Dataset::setFieldValue(Field& f, const QVariant& v)
{
    // Inside onCalcFields a calculated field is written directly, with no edit state or events.
    if (f.kind() == FieldKind::Calculated && inCalc_) {
        buffer_[f.index()] = v;
        return;
    }
    if (!isEditing())
        throw Error(ErrorCode::NotEditing,
                    QStringLiteral("Die %1 ist nicht im Bearbeitungs- oder Einfügemodus.").arg(describe()));
    if (f.isReadOnly())
        throw Error(ErrorCode::General, QStringLiteral("Das Feld „%1“ kann nicht geändert werden.").arg(f.name()));
    QVariant nv = v;
    // Text longer than the field size is cut; a size of 0 means no limit.
    if (f.type() == FieldType::String && f.size() > 0 && nv.toString().size() > f.size())
        nv = nv.toString().left(f.size());
    // A field not read yet needs no reading to be written; cancel reads it again.
    const char wasRead = f.index() < dataFieldCount_ ? unread_[size_t(f.index())] : char(Read);
    // The old value and read mark are kept so that a failing onValidate can restore both.
    const QVariant old = buffer_[f.index()];
    buffer_[f.index()] = nv;
    if (wasRead != Read)
        unread_[size_t(f.index())] = Read;
    if (f.onValidate) {
        try {
            f.onValidate(f);
        } catch (...) {
            buffer_[f.index()] = old;
            if (wasRead != Read)
                unread_[size_t(f.index())] = wasRead;
            throw;
        }
    }
    // Only after validation succeeds are derived fields marked dirty, onChange called and attached
    // sources told.
    derivedDirty_ = true;
    if (f.onChange)
        f.onChange(f);
    for (auto& s : sources_)
        if (s && s->attached_)
            emit s->fieldChanged(&f);
}

void Dataset::edit()
{
    if (isEditing())
        return;
    if (!isActive())
        throw Error(ErrorCode::Inactive, QStringLiteral("Die %1 ist nicht geöffnet.").arg(describe()));
    if (!canModify())
        throw Error(ErrorCode::General, QStringLiteral("Die %1 kann nicht geändert werden.").arg(describe()));
    // Editing an empty dataset starts an insert instead.
    if (eof_ && bof_) {
        // An empty dataset can only take a new row.
        append();
        return;
    }
    if (beforeEdit)
        beforeEdit(*this);
    // Snapshot for cancel and remove to restore.
    saved_ = buffer_;
    savedUnread_ = unread_;
    setState(DatasetState::Edit);
}

void Dataset::append()
{
    if (!isActive())
        throw Error(ErrorCode::Inactive, QStringLiteral("Die %1 ist nicht geöffnet.").arg(describe()));
    if (!canModify())
        throw Error(ErrorCode::General, QStringLiteral("Die %1 kann nicht geändert werden.").arg(describe()));
    checkBrowseMode();
    if (beforeInsert)
        beforeInsert(*this);
    // -1 when empty; otherwise the current row's bookmark, for cancel to return to.
    insertReturn_ = (eof_ && bof_) ? -1 : bookmark();
    saved_ = buffer_;
    savedUnread_ = unread_;
    clearBuffer();
    setState(DatasetState::Insert);
    // A detail row takes its link values from the master.
    if (masterSource_ && !masterFields_.isEmpty()) {
        const QStringList detail = detailFieldNames();
        // Detail fields pair by position with the last master values, normalized to each field's
        // type; unknown names are skipped.
        for (int i = 0; i < detail.size() && i < lastMasterValues_.size(); ++i)
            if (Field* f = findField(detail[i]))
                buffer_[f->index()] = normalizeValue(f->type(), lastMasterValues_[i]);
    }
    if (onNewRecord)
        onNewRecord(*this);
    notifyDataChanged();
}

void Dataset::insert() { append(); }

void Dataset::post()
{
    if (!isEditing())
        return;
    // Attached sources push pending editor values first, so beforePost sees them.
    for (auto& s : sources_)
        if (s && s->attached_)
            emit s->updateData();
    if (beforePost)
        beforePost(*this);
    const bool inserting = state_ == DatasetState::Insert;
    doPost(inserting);
    // The state changes only after doPost returns, so a failing post leaves the dataset editing.
    setState(DatasetState::Browse);
    eof_ = bof_ = false;
    if (afterPost)
        afterPost(*this);
    emitContent();
    notifyDataChanged();
}

void Dataset::cancel()
{
    if (!isEditing())
        return;
    const bool inserting = state_ == DatasetState::Insert;
    // State is set to Browse before the row is restored, so the move below runs in Browse state.
    setState(DatasetState::Browse);
    if (inserting) {
        buffer_ = saved_;
        unread_ = savedUnread_;
        // Returns to the remembered row; if there is none or it is gone, goes to the first row.
        if (insertReturn_ < 0 || !gotoBookmark(insertReturn_))
            first();
    } else {
        buffer_ = saved_;
        unread_ = savedUnread_;
        // An edit stays on its row, so only the derived fields need recomputing.
        derivedDirty_ = true;
    }
    if (afterCancel)
        afterCancel(*this);
    notifyDataChanged();
}

void Dataset::remove()
{
    // Deleting a row being inserted just drops it.
    if (state_ == DatasetState::Insert) {
        cancel();
        return;
    }
    if (!isActive())
        throw Error(ErrorCode::Inactive, QStringLiteral("Die %1 ist nicht geöffnet.").arg(describe()));
    if (eof_ && bof_)
        throw Error(ErrorCode::General, QStringLiteral("Die %1 ist leer; es gibt nichts zu löschen.").arg(describe()));
    if (!canModify())
        throw Error(ErrorCode::General, QStringLiteral("Die %1 kann nicht geändert werden.").arg(describe()));
    // An edit in progress is dropped before its row is deleted.
    if (state_ == DatasetState::Edit) {
        buffer_ = saved_;
        unread_ = savedUnread_;
        setState(DatasetState::Browse);
    }
    if (beforeDelete)
        beforeDelete(*this);
    doDelete();
    if (afterDelete)
        afterDelete(*this);
    emitContent();
    // scrolledTo runs afterScroll and notifies sources of the new current row.
    scrolledTo();
}

void Dataset::setFilter(const QString& text)
{
    if (text == filterText_)
        return;
    filterText_ = text;
    // The text is parsed even when filtering is off, so switching it on later needs no parse.
    filterExpr_ = text.trimmed().isEmpty() ? nullptr : FilterExpr::parse(text);
    if (filtered_ && isActive()) {
        checkBrowseMode();
        filterChanged();
    }
}

void Dataset::setColumnFilter(std::shared_ptr<const FilterExpr> filter)
{
    // Compared by pointer, so an equal but distinct expression still refilters.
    if (filter == columnFilter_)
        return;
    if (isActive())
        checkBrowseMode();
    columnFilter_ = std::move(filter);
    if (isActive())
        filterChanged();
}

void Dataset::setFiltered(bool on)
{
    if (on == filtered_)
        return;
    filtered_ = on;
    if (isActive()) {
        checkBrowseMode();
        filterChanged();
    }
}

void Dataset::setMasterSource(DataSource* ds)
{
    // The previous master connection is dropped, so only one master is followed.
    if (masterConn_)
        disconnect(masterConn_);
    masterSource_ = ds;
    if (ds) {
        masterConn_ = connect(ds, &DataSource::dataChanged, this, [this] { onMasterMoved(); });
    }
    if (isActive())
        onMasterMoved();
}

void Dataset::setMasterFields(const QString& fields)
{
    masterFields_ = fields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (isActive())
        onMasterMoved();
}

bool Dataset::masterActive() const { return masterSource_ && !masterFields_.isEmpty(); }

QVariantList Dataset::masterValues() const
{
    QVariantList out;
    Dataset* m = masterSource_ ? masterSource_->dataset() : nullptr;
    // A master without a row, unless it is inserting, yields an empty list, which means no valid
    // master.
    if (!m || !m->isActive() || (m->eof() && m->bof() && m->state() != DatasetState::Insert))
        return out;
    for (const auto& f : masterFields_)
        out << m->fieldByName(f).value();
    return out;
}

void Dataset::onMasterMoved()
{
    if (!isActive() || !masterActive())
        return;
    // A detached master source freezes the detail on the rows it shows.
    if (masterSource_ && !masterSource_->isAttached())
        return;
    const QVariantList vals = masterValues();
    const bool valid = !vals.isEmpty();
    // Nothing happens when validity and values are both unchanged.
    if (valid == masterValid_ && vals == lastMasterValues_)
        return;
    // A pending edit is posted before the detail moves to other master rows.
    if (isEditing())
        post();
    lastMasterValues_ = vals;
    masterValid_ = valid;
    masterChanged();
}

// Names only the column, with no table or key, so the message reads "In der Abfrage, Spalte …".
void Dataset::valueOrigin(const Field& f, QString* table, QString* column, QString* keyField, QString* key) const
{
    table->clear();
    *column = f.name();
    keyField->clear();
    key->clear();
}

QString Dataset::storedValueText(const Field& f, const QString& value, FieldType t) const
{
    QString table, column, keyField, key;
    valueOrigin(f, &table, &column, &keyField, &key);
    return storedValueMessage(table, column, keyField, key, value, t);
}

void Dataset::completeMark(const Field& f, QVariant& v) const
{
    BadStored b = v.value<BadStored>();
    // A mark that already carries a message is left as it is.
    if (!b.message.isEmpty())
        return;
    const QVariant& s = b.stored;
    // Doubles are shown with 15 significant digits; other stored values are shown as text.
    const QString text = s.typeId() == QMetaType::Double ? QString::number(s.toDouble(), 'g', 15) : s.toString();
    b.message = storedValueText(f, text, f.type());
    v = QVariant::fromValue(std::move(b));
}

QStringList Dataset::detailFieldNames() const
{
    // The detail link fields carry the same names as the master fields.
    return masterFields_;
}

void Dataset::registerSource(DataSource* s)
{
    for (auto& p : sources_)
        if (p == s)
            return;
    sources_.push_back(s);
}

void Dataset::unregisterSource(DataSource* s)
{
    // Destroyed sources are pruned along with the one removed.
    sources_.erase(std::remove_if(sources_.begin(), sources_.end(), [s](const QPointer<DataSource>& p) { return !p || p == s; }),
                   sources_.end());
}

void Dataset::setState(DatasetState s)
{
    // Signals go out only on a real change of state.
    if (s == state_)
        return;
    state_ = s;
    emit stateChangedSignal();
    for (auto& src : sources_)
        if (src && src->attached_)
            emit src->stateChanged();
}

namespace {
const QMetaMethod& scrolledSignal()
{
    // Looked up once and then reused for each comparison.
    static const QMetaMethod m = QMetaMethod::fromSignal(&Dataset::scrolled);
    return m;
}
} // namespace

void Dataset::connectNotify(const QMetaMethod& signal)
{
    if (signal == scrolledSignal())
        ++scrolledListeners_;
}

void Dataset::disconnectNotify(const QMetaMethod& signal)
{
    // A disconnect of everything names no signal: then the count stays, to be safe.
    if (signal == scrolledSignal() && scrolledListeners_ > 0)
        --scrolledListeners_;
}

void Dataset::notifyDataChanged()
{
    // Walks notify at every step; a signal nobody listens to need not be sent.
    if (scrolledListeners_ > 0)
        emit scrolled();
    // Attached sources are told of every move and change.
    for (auto& s : sources_)
        if (s && s->attached_)
            emit s->dataChanged();
}

void Dataset::scrolledTo()
{
    if (afterScroll)
        afterScroll(*this);
    notifyDataChanged();
}

void Dataset::emitContent()
{
    // Sent after post and delete, when stored rows change, unlike dataChanged, which also follows
    // moves.
    emit contentChanged();
    for (auto& s : sources_)
        if (s && s->attached_)
            emit s->contentChanged();
}

} // namespace db
