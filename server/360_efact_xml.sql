-- Applied again whenever it changes: every statement here can run twice.
-- The UBL 2.1 / CIUS-RO document of an issued invoice: Invoice for type 380, CreditNote for 381.
-- Built from the invoice tables, stored in _eFact_Invoice.Invoice and returned as "xml".

-- Text as XML 1.0 allows it: control characters dropped, blanks trimmed; null when empty.
create or replace function _eFact_XmlText(v text) returns text language sql immutable as $$
    select nullif(btrim(regexp_replace(v, E'[\\x01-\\x08\\x0B\\x0C\\x0E-\\x1F\\x7F]', '', 'g')), '')
$$;

create or replace function _eFact_Amount(v numeric) returns text language sql immutable as $$
    select to_char(round(v, 2), 'FM999999999999990.00')
$$;

-- A county as the service's subdivision code ("CJ" and "RO-CJ" both give "RO-CJ").
create or replace function _eFact_Judet(CodJudet text, CodTara text) returns text language sql immutable as $$
    select case when coalesce(upper(btrim(CodTara)), 'RO') <> 'RO' then _eFact_XmlText(CodJudet)
                when _eFact_XmlText(CodJudet) is null then null
                when upper(btrim(CodJudet)) like 'RO-%' then upper(btrim(CodJudet))
                else 'RO-' || upper(btrim(CodJudet)) end
$$;

-- A Bucharest locality must be one of SECTOR1..SECTOR6.
create or replace function _eFact_Localitate(Localitate text, CodJudet text, CodTara text) returns text
    language sql immutable as $$
    select case when _eFact_Judet(CodJudet, CodTara) = 'RO-B' and Localitate ~* 'sector\s*[1-6]'
                then 'SECTOR' || substring(Localitate from '(?i)sector\s*([1-6])')
                else _eFact_XmlText(Localitate) end
$$;

drop function if exists _eFact_PartyXml(text, text, text, text, text, text, text, text, text);
-- CuTva false: the document names no VAT identifier (an operation outside the scope of VAT).
create or replace function _eFact_PartyXml(Nume text, Adresa text, Localitate text, CodJudet text, CodTara text,
                                            CodFiscal text, Contact text, Telefon text, Email text, CuTva boolean)
    returns xml language plpgsql immutable as $$
declare
    tara text := coalesce(upper(_eFact_XmlText(CodTara)), 'RO');
    cf text := upper(regexp_replace(coalesce(CodFiscal, ''), '\s', '', 'g'));
    -- A code with a country prefix identifies a VAT payer; digits alone a company that is not one.
    platitor boolean := cf ~ '^[A-Z]{2}' and CuTva;
    legal text := case when cf ~ '^RO[0-9]+$' then substr(cf, 3) else nullif(cf, '') end;
begin
    return xmlelement(name "cac:Party",
        xmlelement(name "cac:PartyName", xmlelement(name "cbc:Name", _eFact_XmlText(Nume))),
        xmlelement(name "cac:PostalAddress",
            xmlforest(_eFact_XmlText(Adresa) as "cbc:StreetName",
                      _eFact_Localitate(Localitate, CodJudet, tara) as "cbc:CityName",
                      _eFact_Judet(CodJudet, tara) as "cbc:CountrySubentity"),
            xmlelement(name "cac:Country", xmlelement(name "cbc:IdentificationCode", tara))),
        case when platitor then xmlelement(name "cac:PartyTaxScheme",
            xmlelement(name "cbc:CompanyID", cf),
            xmlelement(name "cac:TaxScheme", xmlelement(name "cbc:ID", 'VAT'))) end,
        xmlelement(name "cac:PartyLegalEntity",
            xmlelement(name "cbc:RegistrationName", _eFact_XmlText(Nume)),
            xmlforest(legal as "cbc:CompanyID")),
        case when coalesce(_eFact_XmlText(Contact), _eFact_XmlText(Telefon), _eFact_XmlText(Email)) is not null then
            xmlelement(name "cac:Contact", xmlforest(_eFact_XmlText(Contact) as "cbc:Name",
                                                     _eFact_XmlText(Telefon) as "cbc:Telephone",
                                                     _eFact_XmlText(Email) as "cbc:ElectronicMail")) end);
end $$;

-- The VAT category of a line: its own, or S for a rate of 1 % or more, else Z.
create or replace function _eFact_Categorie(CatTVA text, CotaTVA integer) returns text language sql immutable as $$
    select coalesce(nullif(upper(btrim(CatTVA)), ''), case when coalesce(CotaTVA, 0) >= 1 then 'S' else 'Z' end)
$$;

create or replace function _eFact_TaxCategoryXml(elem text, cat text, cota integer, motiv text, withReason boolean)
    returns xml language plpgsql immutable as $$
declare
    cod text := case cat when 'AE' then 'VATEX-EU-AE' when 'K' then 'VATEX-EU-IC' when 'O' then 'VATEX-EU-O'
                         when 'G' then 'VATEX-EU-G' end;
    txt text := coalesce(_eFact_XmlText(motiv), case cat
        when 'AE' then 'Taxare inversa conform art. 331 din Codul fiscal'
        when 'K' then 'Livrare intracomunitara scutita conform art. 294 alin. (2) lit. a) din Codul fiscal'
        when 'E' then 'Operatiune scutita de TVA conform art. 292 din Codul fiscal'
        when 'O' then 'Operatiune in afara sferei de aplicare a TVA'
        when 'G' then 'Export in afara Uniunii Europene scutit conform art. 294 alin. (1) lit. a) din Codul fiscal' end);
    percent text := case when cat = 'O' then null
                         when cat in ('S') then coalesce(cota, 0)::text else '0' end;
    body xml;
begin
    body := xmlconcat(xmlelement(name "cbc:ID", cat), xmlforest(percent as "cbc:Percent"),
        case when withReason and cat in ('AE', 'E', 'K', 'O', 'G') then
            xmlconcat(xmlforest(cod as "cbc:TaxExemptionReasonCode"), xmlforest(txt as "cbc:TaxExemptionReason")) end,
        xmlelement(name "cac:TaxScheme", xmlelement(name "cbc:ID", 'VAT')));
    return case elem when 'cac:TaxCategory' then xmlelement(name "cac:TaxCategory", body)
                     else xmlelement(name "cac:ClassifiedTaxCategory", body) end;
end $$;

-- At most n characters, cut at the last blank when there is one in the second half.
create or replace function _eFact_Scurt(v text, n integer) returns text language sql immutable as $$
    select case when length(v) <= n then v
                when position(' ' in reverse(left(v, n + 1))) between 1 and n / 2
                    then rtrim(left(v, n + 1 - position(' ' in reverse(left(v, n + 1)))))
                else left(v, n) end
$$;

-- A text in parts of at most n characters, cut at blanks where possible (the notes of a document).
create or replace function _eFact_Parti(v text, lungime integer) returns table (nr integer, parte text)
    language plpgsql immutable as $$
declare
    rest text := btrim(v);
    part text;
    k integer := 0;
begin
    while coalesce(rest, '') <> '' loop
        part := _eFact_Scurt(rest, lungime);
        k := k + 1;
        nr := k;
        parte := part;
        return next;
        rest := btrim(substr(rest, length(part) + 1));
    end loop;
end $$;

create or replace function _eFact_GenereazaXML(IdDocument varchar) returns table (xml text)
    language plpgsql as $$
declare
    f record;
    credit boolean;
    semn numeric := 1;
    cur text;
    curs numeric;
    nlinii integer;
    totalNet numeric;
    totalTva numeric;
    subtot xml;
    linii xml;
    plati xml;
    doc xml;
    livrare xml;
    intracom boolean;
    inafara boolean;
    taraCumparator text;
    result text;
    ns xml;
begin
    select * into f from _eFact_Invoice i where i.IdDocument = _eFact_GenereazaXML.IdDocument;
    if not found then
        raise exception 'Eroare: factura % nu exista', _eFact_GenereazaXML.IdDocument;
    end if;
    -- A sent invoice keeps the document it was sent with.
    if coalesce(f.Invoice, '') <> '' and _eFact_EsteTrimisa(f.IdDocument) then
        return query select f.Invoice;
        return;
    end if;
    if _eFact_XmlText(f.NumarFactura) is null then raise exception 'Eroare: factura nu are numar'; end if;
    if f.DataFactura is null then raise exception 'Eroare: factura % nu are data', f.NumarFactura; end if;
    if f.CodFactura not in ('380', '381') then
        raise exception 'Eroare: tipul facturii % trebuie sa fie 380 (factura) sau 381 (retur)', f.NumarFactura;
    end if;
    if _eFact_XmlText(f.CodFiscalVanzator) is null or _eFact_XmlText(f.NumeVanzator) is null then
        raise exception 'Eroare: factura % nu are numele si codul fiscal al vanzatorului', f.NumarFactura;
    end if;
    if _eFact_XmlText(f.NumeCumparator) is null then
        raise exception 'Eroare: factura % nu are numele cumparatorului', f.NumarFactura;
    end if;
    select count(*), sum(round(d.ValoareNeta, 2)) into nlinii, totalNet
    from _eFact_InvoiceDetail d where d.IdDocument = f.IdDocument;
    if nlinii = 0 then raise exception 'Eroare: factura % nu are linii', f.NumarFactura; end if;
    if exists (select 1 from _eFact_InvoiceDetail d where d.IdDocument = f.IdDocument
               and (d.Cantitate is null or d.ValoareNeta is null or _eFact_XmlText(d.Produs) is null)) then
        raise exception 'Eroare: factura % are linii fara produs, cantitate sau valoare', f.NumarFactura;
    end if;
    if exists (select 1 from _eFact_InvoiceDetail d where d.IdDocument = f.IdDocument and length(_eFact_XmlText(d.Produs)) > 200) then
        raise exception 'Eroare: factura % are un produs cu denumirea mai lunga de 200 de caractere (cat primeste ANAF)', f.NumarFactura;
    end if;
    credit := f.CodFactura = '381';
    -- A return entered with negative quantities is a credit note of positive amounts.
    if credit and totalNet < 0 then semn := -1; end if;
    cur := upper(coalesce(nullif(btrim(f.Valuta), ''), 'RON'));
    if cur <> 'RON' then
        select c.curs into curs from erp.curs_valutar c
        where c.moneda = cur and c.data <= f.DataFactura::date order by c.data desc limit 1;
        if curs is null then
            raise exception 'Eroare: nu exista curs %/RON la data facturii % (%)', cur, f.NumarFactura, to_char(f.DataFactura, 'DD/MM/YYYY');
        end if;
    end if;

    -- One subtotal per category and rate, from the summed line bases.
    with g as (
        -- A category without VAT has one breakdown whatever rates its lines keep.
        select _eFact_Categorie(d.CatTVA, d.CotaTVA) as cat,
               case when _eFact_Categorie(d.CatTVA, d.CotaTVA) = 'S' then coalesce(d.CotaTVA, 0) else 0 end as cota,
               semn * sum(round(d.ValoareNeta, 2)) as baza, max(d.MotivScutire) as motiv
        from _eFact_InvoiceDetail d where d.IdDocument = f.IdDocument
        group by 1, 2
    ), t as (
        select g.*, case when g.cat = 'S' then round(g.baza * g.cota / 100, 2) else 0 end as tva from g
    )
    select sum(t.tva), xmlagg(xmlelement(name "cac:TaxSubtotal",
               xmlelement(name "cbc:TaxableAmount", xmlattributes(cur as "currencyID"), _eFact_Amount(t.baza)),
               xmlelement(name "cbc:TaxAmount", xmlattributes(cur as "currencyID"), _eFact_Amount(t.tva)),
               _eFact_TaxCategoryXml('cac:TaxCategory', t.cat, t.cota, t.motiv, true)) order by t.cat, t.cota desc)
    into totalTva, subtot from t;
    totalNet := semn * totalNet;

    select xmlagg(xmlelement(name "cac:PaymentMeans",
               xmlelement(name "cbc:PaymentMeansCode", '30'),
               xmlelement(name "cac:PayeeFinancialAccount",
                   xmlelement(name "cbc:ID", upper(regexp_replace(p.Cont, '\s', '', 'g'))),
                   xmlforest(_eFact_XmlText(p.Banca) as "cbc:Name"))) order by p.Cont)
    into plati from _eFact_Payment p where p.IdDocument = f.IdDocument and _eFact_XmlText(p.Cont) is not null;

    select xmlagg(case when credit then xmlelement(name "cac:CreditNoteLine", l.x) else xmlelement(name "cac:InvoiceLine", l.x) end order by l.n)
    into linii from (
        select row_number() over (order by d.IdDetail) as n,
               xmlconcat(
                   xmlelement(name "cbc:ID", row_number() over (order by d.IdDetail)),
                   case when credit then xmlelement(name "cbc:CreditedQuantity",
                            xmlattributes(coalesce(_eFact_XmlText(d.CodUM), 'H87') as "unitCode"), semn * d.Cantitate)
                        else xmlelement(name "cbc:InvoicedQuantity",
                            xmlattributes(coalesce(_eFact_XmlText(d.CodUM), 'H87') as "unitCode"), d.Cantitate) end,
                   xmlelement(name "cbc:LineExtensionAmount", xmlattributes(cur as "currencyID"), _eFact_Amount(semn * d.ValoareNeta)),
                   xmlelement(name "cac:Item",
                       -- The name the service allows (100 characters); a longer one whole in the description.
                       xmlforest(case when length(_eFact_XmlText(d.Produs)) > 100 then _eFact_XmlText(d.Produs) end as "cbc:Description"),
                       xmlelement(name "cbc:Name", _eFact_Scurt(_eFact_XmlText(d.Produs), 100)),
                       case when _eFact_XmlText(d.IdProdus) is not null then
                           xmlelement(name "cac:SellersItemIdentification", xmlelement(name "cbc:ID", _eFact_XmlText(d.IdProdus))) end,
                       case when _eFact_XmlText(d.CodNC) is not null then
                           xmlelement(name "cac:CommodityClassification", xmlelement(name "cbc:ItemClassificationCode",
                               xmlattributes('TSP' as "listID"), _eFact_XmlText(d.CodNC))) end,
                       case when _eFact_XmlText(d.CodCPV) is not null then
                           xmlelement(name "cac:CommodityClassification", xmlelement(name "cbc:ItemClassificationCode",
                               xmlattributes('STI' as "listID"), _eFact_XmlText(d.CodCPV))) end,
                       _eFact_TaxCategoryXml('cac:ClassifiedTaxCategory', _eFact_Categorie(d.CatTVA, d.CotaTVA), d.CotaTVA, null, false)),
                   xmlelement(name "cac:Price", xmlelement(name "cbc:PriceAmount", xmlattributes(cur as "currencyID"),
                       case when d.PretNet is null or d.Cantitate = 0 then _eFact_Amount(abs(d.ValoareNeta))
                            else rtrim(rtrim(to_char(abs(d.PretNet), 'FM999999999999990.0000'), '0'), '.') end))) as x
        from _eFact_InvoiceDetail d where d.IdDocument = f.IdDocument) l;

    -- An intra-community supply names the country the goods go to: the buyer's address. The service
    -- wants a subdivision in a delivery address; a foreign one without a county gives its country.
    taraCumparator := coalesce(upper(_eFact_XmlText(f.CodTaraCumparator)), 'RO');
    intracom := exists (select 1 from _eFact_InvoiceDetail d
                        where d.IdDocument = f.IdDocument and _eFact_Categorie(d.CatTVA, d.CotaTVA) = 'K');
    if intracom and f.DataLivrare is null then
        raise exception 'Eroare: factura % are o livrare intracomunitara (categoria K) si nu are data livrarii', f.NumarFactura;
    end if;
    -- Outside the scope of VAT: the document names no VAT identifier.
    inafara := exists (select 1 from _eFact_InvoiceDetail d
                       where d.IdDocument = f.IdDocument and _eFact_Categorie(d.CatTVA, d.CotaTVA) = 'O');
    livrare := case when f.DataLivrare is not null or intracom then
        xmlelement(name "cac:Delivery",
            xmlforest(to_char(f.DataLivrare, 'YYYY-MM-DD') as "cbc:ActualDeliveryDate"),
            case when intracom then
                xmlelement(name "cac:DeliveryLocation", xmlelement(name "cac:Address",
                    xmlforest(_eFact_XmlText(f.AdresaCumparator) as "cbc:StreetName",
                              _eFact_Localitate(f.LocalitateCumparator, f.CodJudetCumparator, taraCumparator) as "cbc:CityName",
                              coalesce(_eFact_Judet(f.CodJudetCumparator, taraCumparator), taraCumparator) as "cbc:CountrySubentity"),
                    xmlelement(name "cac:Country", xmlelement(name "cbc:IdentificationCode", taraCumparator)))) end) end;

    doc := xmlconcat(
        xmlelement(name "cbc:CustomizationID", 'urn:cen.eu:en16931:2017#compliant#urn:efactura.mfinante.ro:CIUS-RO:1.0.1'),
        xmlelement(name "cbc:ID", _eFact_XmlText(f.NumarFactura)),
        xmlelement(name "cbc:IssueDate", to_char(f.DataFactura, 'YYYY-MM-DD')),
        case when not credit and f.DataScadenta is not null then
            xmlelement(name "cbc:DueDate", to_char(f.DataScadenta, 'YYYY-MM-DD')) end,
        case when credit then xmlelement(name "cbc:CreditNoteTypeCode", '381')
             else xmlelement(name "cbc:InvoiceTypeCode", '380') end,
        (select xmlagg(xmlelement(name "cbc:Note", p.parte) order by p.nr) from _eFact_Parti(_eFact_XmlText(f.Note), 300) p),
        xmlelement(name "cbc:DocumentCurrencyCode", cur),
        case when cur <> 'RON' then xmlelement(name "cbc:TaxCurrencyCode", 'RON') end,
        xmlelement(name "cac:AccountingSupplierParty", _eFact_PartyXml(f.NumeVanzator, f.AdresaVanzator, f.LocalitateVanzator,
            f.CodJudetVanzator, f.CodTaraVanzator, f.CodFiscalVanzator, f.ContactVanzator, f.TelefonVanzator, f.EmailVanzator, not inafara)),
        xmlelement(name "cac:AccountingCustomerParty", _eFact_PartyXml(f.NumeCumparator, f.AdresaCumparator, f.LocalitateCumparator,
            f.CodJudetCumparator, f.CodTaraCumparator, f.CodFiscalCumparator, f.ContactCumparator, f.TelefonCumparator, f.EmailCumparator, not inafara)),
        livrare,
        plati,
        case when credit and f.DataScadenta is not null then
            xmlelement(name "cac:PaymentTerms", xmlelement(name "cbc:Note", 'Scadenta ' || to_char(f.DataScadenta, 'DD.MM.YYYY'))) end,
        xmlelement(name "cac:TaxTotal",
            xmlelement(name "cbc:TaxAmount", xmlattributes(cur as "currencyID"), _eFact_Amount(totalTva)), subtot),
        case when cur <> 'RON' then xmlelement(name "cac:TaxTotal",
            xmlelement(name "cbc:TaxAmount", xmlattributes('RON' as "currencyID"), _eFact_Amount(round(totalTva * curs, 2)))) end,
        xmlelement(name "cac:LegalMonetaryTotal",
            xmlelement(name "cbc:LineExtensionAmount", xmlattributes(cur as "currencyID"), _eFact_Amount(totalNet)),
            xmlelement(name "cbc:TaxExclusiveAmount", xmlattributes(cur as "currencyID"), _eFact_Amount(totalNet)),
            xmlelement(name "cbc:TaxInclusiveAmount", xmlattributes(cur as "currencyID"), _eFact_Amount(totalNet + totalTva)),
            xmlelement(name "cbc:PayableAmount", xmlattributes(cur as "currencyID"), _eFact_Amount(totalNet + totalTva))),
        linii);

    if credit then
        doc := xmlelement(name "CreditNote", xmlattributes(
            'urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2' as "xmlns",
            'urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2' as "xmlns:cac",
            'urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2' as "xmlns:cbc"), doc);
    else
        doc := xmlelement(name "Invoice", xmlattributes(
            'urn:oasis:names:specification:ubl:schema:xsd:Invoice-2' as "xmlns",
            'urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2' as "xmlns:cac",
            'urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2' as "xmlns:cbc"), doc);
    end if;
    result := '<?xml version="1.0" encoding="UTF-8"?>' || chr(10) || doc::text;
    -- The stored total is the document's (as entered: a return of negative quantities stays negative).
    update _eFact_Invoice i set Invoice = result, Valoare = semn * (totalNet + totalTva) where i.IdDocument = f.IdDocument;
    return query select result;
end $$;
