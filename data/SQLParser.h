#pragma once

#include <QList>
#include <QString>

// A small SQL scanner: enough to find the tables a query reads.
class TSQLParser
{
public:
    enum TTokenKind {
        tkSymbol = 0,       // a name (letters, digits, _ $ . and double quotes)
        tkQualifier = 1,    // a name that ends in "."
        tkValue = 2,        // a number
        tkComma = 3,
        tkEquals = 4,
        tkOther = 5,
        tkLParen = 6,
        tkRParen = 7,
        tkEnd = 8
    };

    struct TTableName
    {
        QString Name;
        bool Quoted = false;   // written between quotes (the quotes themselves are not in Name)
        bool operator==(const TTableName &o) const { return Name == o.Name && Quoted == o.Quoted; }
    };

    explicit TSQLParser(const QString &text);

    // Reads the next token; past the end it stays on tkEnd.
    TTokenKind NextToken();
    TTokenKind Kind() const { return m_kind; }
    const QString &Token() const { return m_token; }
    bool Quoted() const { return m_quoted; }
    // The current token is the keyword, ignoring case.
    bool IsKeyword(const char *keyword) const;

    // For a text that begins with SELECT: the tables after the first FROM. A comma list gives
    // every table (each with or without an alias); a join gives its first table.
    static QList<TTableName> GetTableNames(const QString &sql);

private:
    QString m_text;
    qsizetype m_pos = 0;
    QString m_token;
    TTokenKind m_kind = tkEnd;
    bool m_quoted = false;
};
