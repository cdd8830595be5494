/*
 * Reads an XML page layout and draws a dataset through it on A4 pages. Parse turns the XML into
 * bands of items, measured in millimetres, and the renderer looks up their columns once at
 * construction. layoutNextPage then places bands one page at a time, on demand, recording which
 * band goes where and for which rows; RenderPage draws from those records. The records hold band
 * addresses and row numbers, so neither the layout nor the rows may change between placing and
 * drawing.
 */
#include "ReportLayout.h"

#include "ClientDataSet.h"
#include "DisplayFormat.h"
#include "QirException.h"

#include <QDomDocument>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>

namespace {
// Both markers are filled by a single arg call, so a "%2" inside the path is not mistaken for a
// marker.
const QString LayoutError = QStringLiteral("Macheta \"%1\" nu este valida: %2");

// A missing or unreadable attribute gives the fallback, while an explicit 0 is kept. Numbers need
// a decimal point: "12,5" does not parse and falls back too.
double num(const QDomElement &e, const char *name, double fallback = 0)
{
    bool ok = false;
    const double v = e.attribute(QLatin1String(name)).toDouble(&ok);
    return ok ? v : fallback;
}

Qt::Alignment alignment(const QString &a)
{
    if (a == QLatin1String("right"))
        return Qt::AlignRight;
    if (a == QLatin1String("center"))
        return Qt::AlignHCenter;
    // Any other value, a missing attribute included, means left.
    return Qt::AlignLeft;
}

TLayoutBand readBand(const QDomElement &e, const QString &path)
{
    TLayoutBand band;
    // Set even for a band without items, which then still takes up its height.
    band.present = true;
    band.height = num(e, "height", 6);
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        TLayoutItem item;
        const QString tag = c.tagName();
        if (tag == QLatin1String("text"))
            item.type = TLayoutItem::Text;
        else if (tag == QLatin1String("field"))
            item.type = TLayoutItem::Field;
        else if (tag == QLatin1String("sum"))
            item.type = TLayoutItem::Sum;
        else if (tag == QLatin1String("count"))
            item.type = TLayoutItem::Count;
        else if (tag == QLatin1String("line"))
            item.type = TLayoutItem::Line;
        else
            RaiseError(LayoutError.arg(path, QStringLiteral("elementul <%1> nu este cunoscut").arg(tag)));
        item.text = c.text();
        item.name = c.attribute(QStringLiteral("name"));
        if ((item.type == TLayoutItem::Field || item.type == TLayoutItem::Sum) && item.name.isEmpty())
            RaiseError(LayoutError.arg(path, QStringLiteral("<%1> fara atributul name").arg(tag)));
        item.format = c.attribute(QStringLiteral("format"));
        item.x = num(c, "x");
        item.y = num(c, "y");
        item.w = num(c, "w", 40);
        // By default an item reaches down to the bottom of its band: in a band 6 high, y = 2 gives
        // a height of 4.
        item.h = num(c, "h", band.height - item.y);
        item.align = alignment(c.attribute(QStringLiteral("align")));
        item.bold = c.attribute(QStringLiteral("bold")) == QLatin1String("1");
        item.italic = c.attribute(QStringLiteral("italic")) == QLatin1String("1");
        // 0 stands for the layout's own font size, chosen in RenderPage.
        item.size = num(c, "size");
        band.items << item;
    }
    return band;
}
} // namespace

TReportLayout TReportLayout::Load(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        RaiseError(QStringLiteral("Nu exista fisierul raport: ") + path);
    return Parse(f.readAll(), path);
}

TReportLayout TReportLayout::Parse(const QByteArray &xml, const QString &path)
{
    QDomDocument doc;
    QString message;
    int line = 0;
    if (!doc.setContent(xml, &message, &line))
        RaiseError(LayoutError.arg(path, QStringLiteral("%1 (linia %2)").arg(message).arg(line)));
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("layout"))
        RaiseError(LayoutError.arg(path, QStringLiteral("radacina trebuie sa fie <layout>")));
    TReportLayout l;
    l.routine = root.attribute(QStringLiteral("routine"));
    if (root.attribute(QStringLiteral("orientation")) == QLatin1String("landscape"))
        l.orientation = QPageLayout::Landscape;
    // The current value serves as the fallback, so an absent attribute keeps the default of
    // TReportLayout.
    l.margin = num(root, "margin", l.margin);
    if (root.hasAttribute(QStringLiteral("font")))
        l.fontFamily = root.attribute(QStringLiteral("font"));
    l.fontSize = num(root, "size", l.fontSize);
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        // A repeated band replaces the earlier one, whereas groups add up. The order of the
        // <group> elements is their nesting, outermost first.
        if (tag == QLatin1String("title"))
            l.title = readBand(e, path);
        else if (tag == QLatin1String("pageHeader"))
            l.pageHeader = readBand(e, path);
        else if (tag == QLatin1String("detail"))
            l.detail = readBand(e, path);
        else if (tag == QLatin1String("summary"))
            l.summary = readBand(e, path);
        else if (tag == QLatin1String("pageFooter"))
            l.pageFooter = readBand(e, path);
        else if (tag == QLatin1String("group")) {
            TLayoutGroup g;
            g.field = e.attribute(QStringLiteral("field"));
            if (g.field.isEmpty())
                RaiseError(LayoutError.arg(path, QStringLiteral("<group> fara atributul field")));
            if (const QDomElement h = e.firstChildElement(QStringLiteral("groupHeader")); !h.isNull())
                g.header = readBand(h, path);
            if (const QDomElement fo = e.firstChildElement(QStringLiteral("groupFooter")); !fo.isNull())
                g.footer = readBand(fo, path);
            l.groups << g;
        } else {
            RaiseError(LayoutError.arg(path, QStringLiteral("banda <%1> nu este cunoscuta").arg(tag)));
        }
    }
    // The row loop in layoutNextPage places the detail band without testing `present`, so a layout
    // must have one.
    if (!l.detail.present)
        RaiseError(LayoutError.arg(path, QStringLiteral("lipseste banda <detail>")));
    return l;
}

// Collects the column names used by items and groups, once each regardless of case and in the
// spelling met first.
QStringList TReportLayout::Columns() const
{
    QStringList cols;
    auto add = [&](const TLayoutBand &b) {
        for (const TLayoutItem &i : b.items)
            if (!i.name.isEmpty() && !cols.contains(i.name, Qt::CaseInsensitive))
                cols << i.name;
    };
    for (const TLayoutBand *b : {&title, &pageHeader, &detail, &summary, &pageFooter})
        add(*b);
    for (const TLayoutGroup &g : groups) {
        if (!cols.contains(g.field, Qt::CaseInsensitive))
            cols << g.field;
        add(g.header);
        add(g.footer);
    }
    return cols;
}

// --- TLayoutRenderer ----------------------------------------------------------------------------

TLayoutRenderer::TLayoutRenderer(const TReportLayout &layout, const TClientDataSet &data, QMap<QString, QString> params)
    : m_layout(layout), m_data(data), m_params(std::move(params))
{
    // A column the data lacks is kept as -1, so that Check can report it. Without a call to Check
    // its items simply come out blank.
    for (const QString &c : layout.Columns())
        m_columns.insert(c.toLower(), data.FieldIndex(c));
    // Must agree with the orientation PageLayout gives to the device.
    if (layout.orientation == QPageLayout::Landscape)
        m_pageMm = QSizeF(297, 210);
    reset();
}

TLayoutRenderer::~TLayoutRenderer() = default;

void TLayoutRenderer::Check() const
{
    // The keys are lower-case, so the layout's own spelling is looked up again for the message.
    for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it)
        if (it.value() < 0) {
            QString name;
            for (const QString &c : m_layout.Columns())
                if (c.toLower() == it.key())
                    name = c;
            RaiseError(QStringLiteral("Macheta foloseste coloana \"%1\", pe care rezultatul raportului nu o are.").arg(name));
        }
}

QPageLayout TLayoutRenderer::PageLayout() const
{
    // Device margins are zero because the layout's margin is already part of the drawing
    // coordinates.
    return QPageLayout(QPageSize(QPageSize::A4), m_layout.orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void TLayoutRenderer::reset()
{
    m_pages.clear();
    m_nextRow = 0;
    m_titleDone = m_done = false;
    m_groupStart.clear();
    // Counts the closing group footers already placed after the last row, not those still waiting.
    m_pendingFooters = 0;
}

double TLayoutRenderer::bodyBottom() const
{
    // With a page height of 297, a margin of 10 and a footer of 8, the body ends at 279, which is
    // also where RenderPage starts the footer.
    return m_pageMm.height() - m_layout.margin - (m_layout.pageFooter.present ? m_layout.pageFooter.height : 0);
}

QString TLayoutRenderer::groupValue(int group, int row) const
{
    const int col = m_columns.value(m_layout.groups[group].field.toLower(), -1);
    // An unknown column reads as empty on every row, so its group never changes after the first
    // row.
    return col < 0 ? QString() : m_data.RecordValue(row, col).toString();
}

bool TLayoutRenderer::layoutNextPage()
{
    // m_done is set only once the summary has been dealt with. Until then each call adds one page,
    // continuing from m_nextRow and m_pendingFooters.
    if (m_done)
        return false;
    const int n = m_data.RecordCount();
    const int levels = int(m_layout.groups.size());
    std::vector<Placement> page;
    const double bottom = bodyBottom();
    double y = m_layout.margin;
    // Places a band, or answers false when the page is full (a band taller than a page still goes).
    size_t fixedBands = 0;   // the title and the page header never make a page on their own
    auto place = [&](const TLayoutBand &b, int group, int first, int last) {
        if (!b.present)
            return true;
        // The small tolerance keeps rounding from pushing out a band that fits exactly. The second
        // test lets an oversized band onto a page holding only fixed bands; otherwise it would be
        // refused on page after page without end. An absent band counts as placed, so callers can
        // move on.
        if (y + b.height > bottom + 1e-6 && page.size() > fixedBands)
            return false;
        page.push_back({&b, group, first, last, y});
        y += b.height;
        return true;
    };

    // The title opens the first page, above its page header.
    if (!m_titleDone) {
        // The answer can be ignored: the page is still empty, so the title is accepted at any
        // height. Its range covers all rows, which lets it show grand totals.
        place(m_layout.title, -1, 0, n - 1);
        m_titleDone = true;
    }
    if (m_layout.pageHeader.present) {
        // Placed without a fit test because it repeats on every page. The range 0 to -1 is empty,
        // so a sum here is blank and a count is 0.
        page.push_back({&m_layout.pageHeader, -1, 0, -1, y});
        y += m_layout.pageHeader.height;
    }
    const size_t headerBands = page.size();
    fixedBands = headerBands;
    while (m_nextRow < n) {
        const int r = m_nextRow;
        // The outermost group whose value changes at this row; every group inside it changes too.
        int changed = levels;
        if (r == 0) {
            changed = 0;
        } else {
            // Only neighbouring rows are compared, so the data must arrive sorted by the group
            // fields; a value that comes back later opens a new group. With two groups, a change
            // in the inner one gives 1, a change in the outer one 0, and no change 2, for which
            // the group loops below do nothing.
            for (int g = 0; g < levels; ++g)
                if (groupValue(g, r) != groupValue(g, r - 1)) {
                    changed = g;
                    break;
                }
        }
        // A row's bands go on one page: its footers, headers and detail.
        double need = m_layout.detail.height;
        if (r > 0)
            for (int g = changed; g < levels; ++g)
                need += m_layout.groups[g].footer.present ? m_layout.groups[g].footer.height : 0;
        for (int g = changed; g < levels; ++g)
            need += m_layout.groups[g].header.present ? m_layout.groups[g].header.height : 0;
        // Nothing of this row has been placed yet, so the next page takes it up unchanged. With a
        // detail of 6, a footer of 5 and a header of 7, the need is 18: at y = 265 that reaches
        // 283, past a bottom of 279. A page without rows takes the row regardless, so each page
        // makes progress.
        if (y + need > bottom + 1e-6 && page.size() > headerBands)
            break;
        if (r > 0)
            for (int g = levels - 1; g >= changed; --g) {
                page.push_back({&m_layout.groups[g].footer, g, m_groupStart[g], r - 1, y});
                y += m_layout.groups[g].footer.present ? m_layout.groups[g].footer.height : 0;
                if (!m_layout.groups[g].footer.present)
                    page.pop_back();
            }
        m_groupStart.resize(levels);
        for (int g = changed; g < levels; ++g) {
            // Recorded even when the group has no header, since its footer needs the starting row.
            m_groupStart[g] = r;
            if (m_layout.groups[g].header.present) {
                // The range is the new group's first row alone, so fields show that row and a
                // count gives 1.
                page.push_back({&m_layout.groups[g].header, g, r, r, y});
                y += m_layout.groups[g].header.height;
            }
        }
        page.push_back({&m_layout.detail, -1, r, r, y});
        y += m_layout.detail.height;
        ++m_nextRow;
    }
    if (m_nextRow >= n) {
        // Closing footers and the summary, as many as fit; the rest on the next page.
        bool fits = true;
        while (fits && m_pendingFooters < levels && n > 0) {
            // With three groups the closing footers come in the order 2, 1, 0. When one does not
            // fit, the counter stays put and the next call resumes with the same footer.
            const int g = levels - 1 - m_pendingFooters;
            fits = place(m_layout.groups[g].footer, g, m_groupStart.value(g), n - 1);
            if (fits)
                ++m_pendingFooters;
        }
        // An empty result has no footers to close but still gets its title, page header and
        // summary, hence one page.
        if (fits && (m_pendingFooters >= levels || n == 0)) {
            fits = place(m_layout.summary, -1, 0, n - 1);
            if (fits)
                m_done = true;
        }
    }
    m_pages.push_back(std::move(page));
    return true;
}

int TLayoutRenderer::PageCount()
{
    // Lays out all remaining pages; once m_done is set it costs nothing more.
    while (layoutNextPage()) {
    }
    return int(m_pages.size());
}

bool TLayoutRenderer::HasPage(int page)
{
    // Lays out no further than the page asked for, so showing the first page of a long report does
    // not place all its rows.
    while (int(m_pages.size()) <= page && layoutNextPage()) {
    }
    return page >= 0 && page < int(m_pages.size());
}

QString TLayoutRenderer::fieldText(int column, const QVariant &v, const QString &format) const
{
    if (!v.isValid() || v.isNull())
        return {};
    // Without a format in the layout, the field's own display rules apply.
    if (format.isEmpty())
        return m_data.Fields(column)->FormatDisplay(v);
    // Decimals have their own branch so that they do not pass through a double. What `format`
    // means depends on the value: a number pattern here, a Qt date pattern further down, and
    // nothing for other types.
    if (v.metaType() == QMetaType::fromType<Decimal>())
        return DisplayFormat::formatNumber(format, v.value<Decimal>());
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return DisplayFormat::formatNumber(format, v.toDouble());
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(format);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(format);
    return v.toString();
}

QString TLayoutRenderer::valueText(const TLayoutItem &item, int row, int first, int last) const
{
    const int col = m_columns.value(item.name.toLower(), -1);
    switch (item.type) {
    case TLayoutItem::Text: {
        QString t = item.text;
        // {page} and {pages} are left in the text for RenderPage, which knows the page being
        // drawn.
        t.replace(QLatin1String("{date}"), DisplayFormat::formatDate(QDate::currentDate()));
        for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
            t.replace(QStringLiteral("{param:%1}").arg(it.key()), it.value());
        return t;
    }
    case TLayoutItem::Field:
        // A negative row marks a band that stands for no particular row; its fields stay blank.
        return col < 0 || row < 0 ? QString() : fieldText(col, m_data.RecordValue(row, col), item.format);
    case TLayoutItem::Count:
        // Both ends are included: rows 3 to 7 count as 5.
        return QString::number(last >= first ? last - first + 1 : 0);
    case TLayoutItem::Sum: {
        if (col < 0)
            return {};
        Decimal sum;
        bool any = false;
        for (int r = first; r <= last; ++r) {
            const QVariant v = m_data.RecordValue(r, col);
            if (!v.isValid() || v.isNull())
                continue;
            any = true;
            if (v.metaType() == QMetaType::fromType<Decimal>())
                sum += v.value<Decimal>();
            else
                sum += Decimal::parse(v.toString()).value_or(Decimal());
        }
        // A range holding only nulls prints blank rather than zero.
        if (!any)
            return {};
        return fieldText(col, QVariant::fromValue(sum), item.format.isEmpty() ? DisplayFormat::Amount : item.format);
    }
    case TLayoutItem::Line:
        return {};
    }
    return {};
}

void TLayoutRenderer::RenderPage(QPainter &painter, int page, double dotsPerMm, bool wholeCount)
{
    if (!HasPage(page))
        return;
    // The total is known for free only on the last page of a finished layout. Elsewhere {pages}
    // asks PageCount if the layout is finished or wholeCount is set, and prints "..." otherwise.
    const int total = m_done && page == int(m_pages.size()) - 1 ? int(m_pages.size()) : -1;
    auto drawBand = [&](const TLayoutBand &band, double top, int row, int first, int last) {
        for (const TLayoutItem &item : band.items) {
            // The margin is added to x only, because `top` already includes it. At 300 dots per
            // inch, a margin of 10 and x = 5 put the left edge at about 177 dots.
            const QRectF r((m_layout.margin + item.x) * dotsPerMm, (top + item.y) * dotsPerMm, item.w * dotsPerMm,
                           item.h * dotsPerMm);
            if (item.type == TLayoutItem::Line) {
                // 0.2 mm thick, about 2.4 dots at 300 dots per inch, but never thinner than one
                // dot. The line follows the item's top edge, so its height has no effect.
                painter.setPen(QPen(Qt::black, std::max(1.0, 0.2 * dotsPerMm)));
                painter.drawLine(r.topLeft(), r.topRight());
                continue;
            }
            QFont font(m_layout.fontFamily);
            font.setPointSizeF(item.size > 0 ? item.size : m_layout.fontSize);
            font.setBold(item.bold);
            font.setItalic(item.italic);
            painter.setFont(font);
            painter.setPen(Qt::black);
            QString t = valueText(item, row, first, last);
            if (item.type == TLayoutItem::Text) {
                t.replace(QLatin1String("{page}"), QString::number(page + 1));
                if (t.contains(QLatin1String("{pages}")))
                    t.replace(QLatin1String("{pages}"), total > 0 ? QString::number(total)
                                                         : m_done || wholeCount ? QString::number(PageCount())
                                                                                : QStringLiteral("..."));
            }
            // Text stays on one line and is cut with an ellipsis when wider than its item.
            painter.drawText(r, int(item.align | Qt::AlignVCenter) | Qt::TextSingleLine,
                             painter.fontMetrics().elidedText(t, Qt::ElideRight, int(r.width())));
        }
    };
    // Detail and group bands draw their fields from the first row of their range, so a group
    // footer shows the group's first row beside totals over all its rows. The title, page header
    // and summary get no row.
    for (const Placement &p : m_pages[size_t(page)])
        drawBand(*p.band, p.y, p.band == &m_layout.detail || p.group >= 0 ? p.first : -1, p.first, p.last);
    // Not among the placements, since its position is fixed and bodyBottom has already kept the
    // space free. Its row range is empty.
    if (m_layout.pageFooter.present)
        drawBand(m_layout.pageFooter, bodyBottom(), -1, 0, -1);
}

void TLayoutRenderer::Print(QPagedPaintDevice &device)
{
    // Set before the painter starts, because the first page takes its size and orientation at that
    // moment.
    device.setPageLayout(PageLayout());
    QPainter painter(&device);
    const double dotsPerMm = device.logicalDpiX() / 25.4;
    // Laying out everything first means {pages} is known from the first page on.
    const int pages = PageCount();
    for (int p = 0; p < pages; ++p) {
        // The device starts with a page open, so a new one is needed only between pages.
        if (p > 0)
            device.newPage();
        RenderPage(painter, p, dotsPerMm);
    }
}

void TLayoutRenderer::WritePdf(const QString &path)
{
    const QString tmp = path + QStringLiteral(".tmp");
    {
        // The writer lives in its own block so that the file is complete and closed before it is
        // renamed.
        QPdfWriter writer(tmp);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Declaratii"));
        Print(writer);
    }
    // QFile::rename does not overwrite, so the old file has to go first. It is left alone until
    // the new PDF is finished; if the rename fails, the finished PDF remains under its .tmp name.
    QFile::remove(path);
    if (!QFile::rename(tmp, path))
        RaiseError(QStringLiteral("Fisierul \"%1\" nu a putut fi scris.").arg(path));
}
