#pragma once

#include "D406XmlSource.h"

#include <QList>
#include <QString>
#include <QStringList>

class Connection;

// Records what a generator showed in the progress log.
class RecordingProgress : public D406Progress
{
public:
    struct Step { int position; QString text; bool enableOk; };
    void ShowProgress(int position, const QString &text, bool enableOk) override
    {
        steps.append({position, text, enableOk});
    }
    void CloseProgress() override { ++closed; }
    QStringList texts() const
    {
        QStringList t;
        for (const Step &s : steps)
            if (!s.text.isEmpty())
                t << s.text;
        return t;
    }

    QList<Step> steps;
    int closed = 0;
};

namespace SaftFixtures {

// Folder of the published schemas used by the checker in tests.
QString schemaDir();
// Folder holding the built checker (beside the program).
QString programDir();
// Path of the built checker.
QString checkerPath();

// A declaration of the company generated from `seed` (1 is the demo) for January 2024, filled
// by the server procedures; `booksChanges` run between the generation and the fill. Answers its
// Id406.
int buildDemoDeclaration(Connection &con, int linesPerMonth = 200, int seed = 1, const QStringList &booksChanges = {});

// A hand-made declaration of a few rows: company, three accounts whose closing balances follow
// the ledger, one customer (with a hostile name) and one supplier, a ledger of `ledgerLines`
// lines in transactions of `linesPerTransaction`, one sale invoice of two lines (the second with
// an exempt tax code no ledger line uses and control characters in its description), their two
// products, one payment. Answers its Id406.
int buildTinyDeclaration(Connection &con, int ledgerLines = 4, int linesPerTransaction = 2);

QByteArray readFile(const QString &path);
// The lines of `text` from the first line equal to `first` through the next equal to `last`.
QByteArray fragment(const QByteArray &text, const QByteArray &first, const QByteArray &last);

} // namespace SaftFixtures
