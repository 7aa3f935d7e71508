#pragma once
// Cooperatives and their hunters: the new cooperative with its number check, the deletion
// that keeps parcels and hunters from losing their cooperative, new and deleted hunters,
// and the lease computation run from the cooperative window. No widgets; questions and
// messages go through ui::dialogs().
#include <QString>

namespace records {

class DataModule;

class Cooperatives {
public:
    explicit Cooperatives(DataModule& dm) : dm_(dm) {}

    // Asks for the number with PROMPT (caption "Neuanlage") and appends the cooperative;
    // refused with a message when the number is empty, taken or longer than the key column.
    bool newCooperative(const QString& prompt);
    // The current cooperative of JAGD_TT, without a question; refused while parcels or
    // hunters belong to it.
    bool deleteCooperative();
    // A hunter of the current cooperative whose JaegerNr is its counter.
    bool newHunter();
    // The current hunter of JAEGER_TT, after the question.
    bool deleteHunter();
    // Posts a pending change of the cooperative and runs the lease computation once.
    void computeLease();
    // Posts pending changes of the cooperative, then of its hunter (closing the window).
    void postPending();

    // Width of the cooperative key column.
    int keyWidth() const;

private:
    DataModule& dm_;
};

} // namespace records
