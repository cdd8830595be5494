-- Applied again whenever it changes: every statement here can run twice.
-- Validation of a declaration before its file is written. Every finding goes into the Error
-- column of the row it concerns; the header's Error sums them up, so a non-empty header
-- error means the declaration must not be exported. Runs in the caller's transaction.
create or replace procedure saft.spD406_Validation(Id406 integer)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_n bigint;
    v_sum text;
begin
    if not exists (select 1 from saft.d406 d where d.Id406 = v_id406) then
        raise exception 'Eroare: declaratia % nu exista', v_id406;
    end if;
    -- the summary lives in the header, so without one there is nowhere to report
    if not exists (select 1 from saft.d406_Header h where h.Id406 = v_id406) then
        raise exception 'Eroare: declaratia nu are header; folositi Refresh pe tab-ul Headers';
    end if;
    -- identifiers follow the user's corrections of partner data
    call saft.spD406_SetPartnerIds(v_id406);
    create temporary table if not exists tmp_d406_val (ord serial, categ text, n bigint) on commit drop;
    truncate tmp_d406_val;

    update saft.d406_Header set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406_Parteneri set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406_Adrese set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406_Contacts set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406_BankAccount set Error = null where id406 = v_id406 and Error is not null;
    update saft.d406m_GeneralLedgerAccounts set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406m_Partners set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406GL set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406GL_JournalTransaction set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406GL_JournalTransactionLine set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406_SaleInvoiceDetail set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406_PurchaseInvoiceDetail set Error = null where Id406 = v_id406 and Error is not null;
    update saft.d406_PaymentDetail set Error = null where Id406 = v_id406 and Error is not null;

    -- Header and company.
    update saft.d406_Header h
    set Error = left(concat_ws('; ',
            case when coalesce(h.AuditFileVersion, '') = '' or coalesce(h.AuditFileCountry, '') = ''
                      or coalesce(h.SoftwareCompanyName, '') = '' or coalesce(h.SoftwareID, '') = ''
                      or coalesce(h.SoftwareVersion, '') = '' or coalesce(h.TaxAccountingBasis, '') = ''
                 then 'Campuri obligatorii necompletate in header' end,
            case when not exists (select 1 from saft.d406_Dic_Currency c where c.Code = h.DefaultCurrencyCode)
                 then 'Moneda implicita necunoscuta' end,
            case when h.PeriodStart is null or h.PeriodEnd is null or h.PeriodStartYear is null or h.PeriodEndYear is null
                 then 'Perioada necompletata' end), 2000)
    where h.Id406 = v_id406;
    update saft.d406_Header set Error = null where Id406 = v_id406 and Error = '';
    insert into tmp_d406_val (categ, n)
    select 'Erori in header', count(*) from saft.d406_Header where Id406 = v_id406 and Error is not null having count(*) > 0;

    if not exists (select 1 from saft.d406_Parteneri p where p.Id406 = v_id406 and p.isSelf = 1) then
        insert into tmp_d406_val (categ, n) values ('Datele firmei lipsesc (Refresh pe tab-ul Headers)', 1);
    end if;
    update saft.d406_Parteneri p
    set Error = 'Cod fiscal al firmei lipsa sau invalid'
    where p.Id406 = v_id406 and p.isSelf = 1 and not erp.fnCuiValid(p.RegistrationNumber);
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Cod fiscal firma invalid', v_n where v_n > 0;

    -- Accounts.
    update saft.d406m_GeneralLedgerAccounts a
    set Error = case when coalesce(a.AccountID, '') = '' then 'Cont ' || coalesce(a.SymbolERP, '') || ' nemapat la un cont D406'
                     else 'Contul D406 ' || a.AccountID || ' nu exista in nomenclator' end
    where a.Id406 = v_id406
      and not exists (select 1 from saft.d406_Dic_AccountChart d
                      where d.AccountChartType = 'SOCCOM' and d.IsLast = 1 and d.AccountSymbol = a.AccountID);
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Conturi nemapate sau necunoscute', v_n where v_n > 0;

    update saft.d406m_GeneralLedgerAccounts a
    set Error = concat_ws('; ', a.Error, 'Tip de cont invalid')
    where a.Id406 = v_id406 and coalesce(a.AccountType, '') not in ('Activ', 'Pasiv', 'Bifunctional');
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Conturi cu tip invalid', v_n where v_n > 0;

    -- Opening balance plus the period's movement must give the closing balance.
    update saft.d406m_GeneralLedgerAccounts a
    set Error = concat_ws('; ', a.Error, 'Sold final diferit de sold initial plus rulaj')
    from (select a2.Id406M_GeneralLedgerAccounts as id,
                 a2.OpeningDebitBalance - a2.OpeningCreditBalance + coalesce(m.d, 0) - coalesce(m.c, 0)
                     - (a2.ClosingDebitBalance - a2.ClosingCreditBalance) as dif
          from saft.d406m_GeneralLedgerAccounts a2
          left join (select l.Id406M_GeneralLedgerAccounts as id,
                            sum(l.Amount) filter (where l.IsDebit = 1) as d, sum(l.Amount) filter (where l.IsDebit = 0) as c
                     from saft.d406GL_JournalTransactionLine l where l.Id406 = v_id406
                     group by l.Id406M_GeneralLedgerAccounts) m on m.id = a2.Id406M_GeneralLedgerAccounts
          where a2.Id406 = v_id406) x
    where a.Id406M_GeneralLedgerAccounts = x.id and x.dif <> 0;
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Conturi cu rulaj neconcordant', v_n where v_n > 0;

    -- Data never brought, or a period without entries: such a file is empty or refused.
    if not exists (select 1 from saft.d406GL g where g.Id406 = v_id406) then
        insert into tmp_d406_val (categ) values ('Datele declaratiei nu au fost aduse: registrul jurnal, facturile si '
            'platile lipsesc (folositi "Readuce toate datele GL/Sales/Purchase/Payment")');
    elsif not exists (select 1 from saft.d406GL_JournalTransaction jt where jt.Id406 = v_id406) then
        insert into tmp_d406_val (categ) values ('Registrul jurnal nu are nicio nota contabila in perioada declaratiei '
            '(folositi "Readuce GL Accounts/Entries" sau alegeti alta perioada)');
    else
        -- Entries of invoices and of receipts or payments without the documents themselves.
        if exists (select 1 from saft.d406GL_JournalTransaction jt where jt.Id406 = v_id406 and jt.TransactionID ~ '^[0-9]+;[0-9]+$')
           and not exists (select 1 from saft.d406_SaleInvoiceDetail i where i.Id406 = v_id406)
           and not exists (select 1 from saft.d406_PurchaseInvoiceDetail i where i.Id406 = v_id406) then
            insert into tmp_d406_val (categ) values ('Facturile nu au fost aduse, desi registrul jurnal are note de facturi '
                '(folositi "Readuce date" pe tab-ul de facturi)');
        end if;
        if exists (select 1 from saft.d406GL_JournalTransaction jt where jt.Id406 = v_id406 and jt.TransactionID ~ '^[0-9]+;P[0-9]+$')
           and not exists (select 1 from saft.d406_PaymentDetail d where d.Id406 = v_id406) then
            insert into tmp_d406_val (categ) values ('Platile nu au fost aduse, desi registrul jurnal are note de incasari '
                'si plati (folositi "Readuce date" pe tab-ul de plati)');
        end if;
    end if;

    -- Ledger lines whose account is missing from the declaration.
    update saft.d406GL_JournalTransactionLine l
    set Error = 'Linie fara cont'
    where l.Id406 = v_id406 and l.Id406M_GeneralLedgerAccounts is null;
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Linii fara cont', v_n where v_n > 0;

    -- The file requires a description on every line; the first few are named in the summary.
    update saft.d406GL_JournalTransactionLine l
    set Error = concat_ws('; ', l.Error, 'Linie fara descriere (nota ' || coalesce(jt.SystemID, jt.TransactionID) || ', linia '
                                          || coalesce(l.RecordID, '') || ')')
    from saft.d406GL_JournalTransaction jt
    where l.Id406 = v_id406 and jt.IdJournalTransaction = l.IdJournalTransaction
      and btrim(coalesce(l.Description, '')) = '';
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n)
    select 'Linii fara descriere (' || string_agg(x.e, ', ') || case when v_n > 5 then ', ...' else '' end || ')', v_n
    from (select 'nota ' || coalesce(jt.SystemID, jt.TransactionID) || ' linia ' || coalesce(l.RecordID, '') as e
          from saft.d406GL_JournalTransactionLine l
          join saft.d406GL_JournalTransaction jt on jt.IdJournalTransaction = l.IdJournalTransaction
          where l.Id406 = v_id406 and btrim(coalesce(l.Description, '')) = ''
          order by l.IdJournalTransactionLine limit 5) x
    having v_n > 0;

    -- Totals and balance of the whole ledger and of each transaction.
    update saft.d406GL g
    set Error = left(concat_ws('; ',
            case when coalesce(g.TotalDebit, 0) <> coalesce(g.TotalCredit, 0) then 'Total debit diferit de total credit' end,
            case when coalesce(s.od, 0) <> coalesce(s.oc, 0) then 'Soldurile initiale nu sunt echilibrate' end,
            case when coalesce(s.cd, 0) <> coalesce(s.cc, 0) then 'Soldurile finale nu sunt echilibrate' end), 2000)
    from (select sum(OpeningDebitBalance) as od, sum(OpeningCreditBalance) as oc,
                 sum(ClosingDebitBalance) as cd, sum(ClosingCreditBalance) as cc
          from saft.d406m_GeneralLedgerAccounts where Id406 = v_id406) s
    where g.Id406 = v_id406;
    update saft.d406GL set Error = null where Id406 = v_id406 and Error = '';
    insert into tmp_d406_val (categ, n)
    select 'Registru jurnal dezechilibrat', count(*) from saft.d406GL where Id406 = v_id406 and Error is not null having count(*) > 0;

    update saft.d406GL_JournalTransaction jt
    set Error = 'Tranzactie dezechilibrata'
    from (select l.IdJournalTransaction
          from saft.d406GL_JournalTransactionLine l where l.Id406 = v_id406
          group by l.IdJournalTransaction
          having coalesce(sum(l.Amount) filter (where l.IsDebit = 1), 0) <> coalesce(sum(l.Amount) filter (where l.IsDebit = 0), 0)) x
    where jt.IdJournalTransaction = x.IdJournalTransaction;
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Tranzactii dezechilibrate', v_n where v_n > 0;

    -- Partners: identifier, type, name, address.
    update saft.d406_Parteneri p
    set Error = left(concat_ws('; ',
            case when p.IdPartnerType is null or not exists (select 1 from saft.d406_Dic_PartnerType t where t.IdPartnerType = p.IdPartnerType)
                 then 'Tip partener lipsa' end,
            case when saft.fnD406_PartnerId(p.IdPartnerType, p.RegistrationNumber, a.CountryCode, p.IdPartener, true) is null
                      or (p.IdPartnerType <> 5 and btrim(coalesce(p.RegistrationNumber, '')) = '')
                 then 'Partener fara cod de identificare' end,
            case when p.IdPartnerType = 1 and btrim(coalesce(p.RegistrationNumber, '')) <> '' and not erp.fnCuiValid(p.RegistrationNumber)
                 then 'CUI invalid' end,
            case when btrim(coalesce(p.Name, '')) = '' then 'Nume lipsa' end,
            case when a.IdAdresa is null then 'Partener fara adresa' end), 2000)
    from saft.d406_Parteneri p2
    left join lateral (select a.IdAdresa, a.CountryCode from saft.d406_Adrese a where a.IdPartener = p2.IdPartener
                       order by a.IsDefault desc, a.IdAdresa limit 1) a on true
    where p2.IdPartener = p.IdPartener and p.Id406 = v_id406 and p.isSelf = 0;
    update saft.d406_Parteneri set Error = null where Id406 = v_id406 and Error = '';
    insert into tmp_d406_val (categ, n)
    select 'Parteneri cu erori (cod, tip, nume sau adresa)', count(*) from saft.d406_Parteneri
    where Id406 = v_id406 and Error is not null and isSelf = 0 having count(*) > 0;

    -- The file's customers (and suppliers) must differ in their identifiers.
    update saft.d406m_Partners m
    set Error = concat_ws('; ', m.Error, case when m.IsSupplier = 1 then 'Furnizor' else 'Client' end
                                         || ' listat de mai multe ori cu codul ' || x.id)
    from (select m2.IdPartner406, p.RegNumberXML as id,
                 count(*) over (partition by m2.IsSupplier, p.RegNumberXML) as n
          from saft.d406m_Partners m2
          join saft.d406_Parteneri p on p.IdPartener = m2.IdPartener
          where m2.Id406 = v_id406) x
    where m.IdPartner406 = x.IdPartner406 and x.n > 1;
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Clienti sau furnizori listati de mai multe ori', v_n where v_n > 0;

    update saft.d406_Parteneri p
    set Error = concat_ws('; ', p.Error, 'Firma fara adresa')
    where p.Id406 = v_id406 and p.isSelf = 1
      and not exists (select 1 from saft.d406_Adrese a where a.IdPartener = p.IdPartener);
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Firma fara adresa', v_n where v_n > 0;

    update saft.d406_Adrese a
    set Error = left(concat_ws('; ',
            case when btrim(coalesce(a.City, '')) = '' then 'Localitate lipsa' end,
            case when not exists (select 1 from saft.d406_Dic_Country c where c.Code = a.CountryCode)
                 then 'Tara lipsa sau nemapata' end,
            case when a.CountryCode = 'RO' and not exists (select 1 from saft.d406_Dic_Regions r
                                                          where r.Code = case when a.Region like 'RO-%' then a.Region else 'RO-' || a.Region end)
                 then 'Judet lipsa sau nemapat' end), 2000)
    where a.Id406 = v_id406;
    update saft.d406_Adrese set Error = null where Id406 = v_id406 and Error = '';
    insert into tmp_d406_val (categ, n)
    select 'Adrese incomplete', count(*) from saft.d406_Adrese where Id406 = v_id406 and Error is not null having count(*) > 0;

    update saft.d406_BankAccount b
    set Error = 'IBAN invalid'
    where b.id406 = v_id406 and b.NotInReport = 0 and coalesce(erp.fnIbanMod97(b.IBANNumber), 0) <> 1;
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Conturi bancare cu IBAN invalid', v_n where v_n > 0;

    -- Invoices and payments.
    update saft.d406_SaleInvoiceDetail i
    set Error = left(concat_ws('; ',
            case when p.RegNumberXML is null then 'Client fara cod' end,
            case when coalesce(i.InvoiceUOM, '') = '' then 'UM nemapata' end,
            case when coalesce(i.AccountID, '') = '' or coalesce(i.DetailAccountID, '') = '' then 'Cont nemapat' end,
            case when not exists (select 1 from saft.d406_Dic_TaxCode t where t.TaxCode = i.TaxInfo_TaxCode) then 'Cod taxa necunoscut' end), 200)
    from saft.d406_SaleInvoiceDetail i2
    left join saft.d406_Parteneri p on p.IdPartener = i2.IdPartener and p.Id406 = i2.Id406
    where i2.Id406SaleInvoiceDetail = i.Id406SaleInvoiceDetail and i.Id406 = v_id406
      and (p.RegNumberXML is null or coalesce(i.InvoiceUOM, '') = '' or coalesce(i.AccountID, '') = ''
           or coalesce(i.DetailAccountID, '') = ''
           or not exists (select 1 from saft.d406_Dic_TaxCode t where t.TaxCode = i.TaxInfo_TaxCode));
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Linii de facturi emise cu erori', v_n where v_n > 0;

    update saft.d406_PurchaseInvoiceDetail i
    set Error = left(concat_ws('; ',
            case when p.RegNumberXML is null then 'Furnizor fara cod' end,
            case when coalesce(i.InvoiceUOM, '') = '' then 'UM nemapata' end,
            case when coalesce(i.AccountID, '') = '' or coalesce(i.DetailAccountID, '') = '' then 'Cont nemapat' end,
            case when not exists (select 1 from saft.d406_Dic_TaxCode t where t.TaxCode = i.TaxInfo_TaxCode) then 'Cod taxa necunoscut' end), 200)
    from saft.d406_PurchaseInvoiceDetail i2
    left join saft.d406_Parteneri p on p.IdPartener = i2.IdPartener and p.Id406 = i2.Id406
    where i2.Id406PurchaseInvoiceDetail = i.Id406PurchaseInvoiceDetail and i.Id406 = v_id406
      and (p.RegNumberXML is null or coalesce(i.InvoiceUOM, '') = '' or coalesce(i.AccountID, '') = ''
           or coalesce(i.DetailAccountID, '') = ''
           or not exists (select 1 from saft.d406_Dic_TaxCode t where t.TaxCode = i.TaxInfo_TaxCode));
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Linii de facturi primite cu erori', v_n where v_n > 0;

    update saft.d406_PaymentDetail d
    set Error = left(concat_ws('; ',
            case when coalesce(d.Line_CustomerID, d.Line_SupplierID) is null then 'Plata fara partener' end,
            case when coalesce(d.Line_AccountID, '') = '' then 'Cont nemapat' end), 2000)
    where d.Id406 = v_id406 and (coalesce(d.Line_CustomerID, d.Line_SupplierID) is null or coalesce(d.Line_AccountID, '') = '');
    get diagnostics v_n = row_count;
    insert into tmp_d406_val (categ, n) select 'Plati cu erori', v_n where v_n > 0;

    select left(string_agg(categ || coalesce(': ' || n, ''), '; ' order by ord), 2000) into v_sum from tmp_d406_val;
    if v_sum is not null then
        update saft.d406_Header set Error = left(concat_ws('; ', Error, v_sum), 2000) where Id406 = v_id406;
    end if;
end
$$;
