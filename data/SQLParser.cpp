/*
 * Cuts SQL text into tokens in one forward pass and, from them, lists the tables that follow the
 * first FROM of a SELECT. Each step leaves its kind, text and quoted flag in members; the keyword
 * test and the table list read those, so they speak of the token last read.
 */
#include "SQLParser.h"

namespace {
bool isSymbolStart(QChar c) { return c.isLetter() || c == u'_' || c == u'$' || c.unicode() > 126; }
bool isSymbolChar(QChar c) { return isSymbolStart(c) || c.isDigit() || c == u'.' || c == u'"'; }
bool isValueChar(QChar c) { return c.isDigit() || c == u'+' || c == u'-' || c == u'.' || c == u'E' || c == u'e'; }
} // namespace

TSQLParser::TSQLParser(const QString &text) : m_text(text) {}

TSQLParser::TTokenKind TSQLParser::NextToken()
{
    m_token.clear();
    m_quoted = false;
    const qsizetype n = m_text.size();
    // Every character below '!' separates tokens: the space, tabs, line ends and other control
    // characters.
    while (m_pos < n && m_text.at(m_pos).unicode() < '!')
        ++m_pos;
    if (m_pos >= n)
        return m_kind = tkEnd;
    const QChar c = m_text.at(m_pos);
    const qsizetype start = m_pos;
    if (c == u'\'' || c == u'"') {
        ++m_pos;
        // A colon right after the opening quote is dropped, so ':Id' gives the token Id.
        if (m_pos < n && m_text.at(m_pos) == u':')
            ++m_pos;
        const qsizetype from = m_pos;
        while (m_pos < n && m_text.at(m_pos) != c)
            ++m_pos;
        m_token = m_text.mid(from, m_pos - from);
        if (m_pos < n)
            ++m_pos;   // the closing quote
        m_quoted = true;
        return m_kind = tkSymbol;
    }
    if (isSymbolStart(c)) {
        while (m_pos < n && isSymbolChar(m_text.at(m_pos)))
            ++m_pos;
        // The dot belongs to a name, so a.b is one token, while the "a." of "a.*" is a qualifier.
        m_token = m_text.mid(start, m_pos - start);
        return m_kind = m_token.endsWith(u'.') ? tkQualifier : tkSymbol;
    }
    if (c == u'-' || c.isDigit()) {
        while (m_pos < n && isValueChar(m_text.at(m_pos)))
            ++m_pos;
        m_token = m_text.mid(start, m_pos - start);
        return m_kind = tkValue;
    }
    ++m_pos;
    m_token = c;
    switch (c.unicode()) {
    case '(': return m_kind = tkLParen;
    case ')': return m_kind = tkRParen;
    case ',': return m_kind = tkComma;
    case '=': return m_kind = tkEquals;
    default: return m_kind = tkOther;
    }
}

bool TSQLParser::IsKeyword(const char *keyword) const
{
    // A quoted "from" is a name, not the keyword.
    return m_kind == tkSymbol && !m_quoted && m_token.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

QList<TSQLParser::TTableName> TSQLParser::GetTableNames(const QString &sql)
{
    QList<TTableName> names;
    TSQLParser p(sql);
    p.NextToken();
    if (!p.IsKeyword("select"))
        return names;
    while (p.Kind() != tkEnd && !p.IsKeyword("from"))
        p.NextToken();
    if (p.Kind() == tkEnd)
        return names;
    p.NextToken();
    while (p.Kind() == tkSymbol) {
        names.append({p.Token(), p.Quoted()});
        // A symbol straight after a table is taken as its alias: "A x, B y" gives A and B. In "A
        // join B" the word join is taken so, and B, not being a comma, ends the list.
        if (p.NextToken() == tkSymbol)   // an alias
            p.NextToken();
        if (p.Kind() != tkComma)
            break;
        p.NextToken();
    }
    return names;
}
