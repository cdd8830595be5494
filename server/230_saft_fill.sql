-- Applied again whenever it changes: every statement here can run twice.
-- Procedures that pull the accounting data of a period into a declaration. The long ones
-- (journal, invoices, payments, everything) commit after each step so that the progress rows
-- they write to saft.d406_Log are seen by the client while they run; they must therefore be
-- called outside an explicit transaction. The short ones never commit.
-- Each step analyses the tables it wrote before the next step reads them: autovacuum has not
-- seen rows a procedure has just added, and without statistics the planner takes a million
-- lines for a handful and nests its loops over them.

create or replace function saft.fnD406_Check(p_id406 integer, p_start date, p_end date)
returns void language plpgsql as
$$
begin
    if not exists (select 1 from saft.d406 where Id406 = p_id406) then
        raise exception 'Eroare: declaratia % nu exista', p_id406;
    end if;
    if p_start is null or p_end is null or p_end < p_start then
        raise exception 'Eroare: perioada declaratiei nu este valida';
    end if;
end
$$;

-- For the rest of the caller's transaction: the sorts, hashes and lists of new rows a step of a
-- fill makes over a month's lines stay in memory instead of spilling to temporary files.
create or replace function saft.fnD406_BulkWork()
returns void language sql as
$$ select set_config('work_mem', '256MB', true) $$;

-- The customer and supplier accounts the accounting notes of a period's invoices ('FV', 'FC')
-- or of its receipts and payments ('P') book their partner on, into tmp_d406_pacc of the
-- caller's transaction: the first customer account of each note's lines, the first supplier
-- account, and the role of the first of them that is only one of the two. A document's kind does
-- not say it: a refund paid to a customer is a payment on a customer account.
create or replace procedure saft.spD406_NotePartnerAccounts(Id406 integer, Kind text, StartDate date, EndDate date)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
begin
    create temporary table if not exists tmp_d406_pacc (id_nota bigint primary key, cust varchar(100), supp varchar(100),
                                                        role varchar(1)) on commit drop;
    truncate tmp_d406_pacc;
    insert into tmp_d406_pacc
    select l.id_nota,
           (array_agg(mp.SymbolD406 order by l.id_linie, x.side) filter (where mp.IsCust = 1))[1],
           (array_agg(mp.SymbolD406 order by l.id_linie, x.side) filter (where mp.IsSupp = 1))[1],
           (array_agg(case when mp.IsSupp = 0 then 'C' else 'F' end order by l.id_linie, x.side)
                filter (where mp.IsCust + mp.IsSupp = 1))[1]
    from erp.nota_contabila_linie l
    cross join lateral (values (l.cont_debit, 0), (l.cont_credit, 1)) x(cont, side)
    join saft.d406_ERP_AccountChart mp on mp.id406 = v_id406 and mp.Symbol = x.cont and (mp.IsCust = 1 or mp.IsSupp = 1)
    where l.id_nota in (select d.id_nota from erp.document d
                        where Kind in ('FV', 'FC') and d.tip = Kind and d.data between StartDate and EndDate
                        union all
                        select f.id_nota from erp.document_financiar f
                        where Kind = 'P' and f.data between StartDate and EndDate)
    group by l.id_nota;
    analyze tmp_d406_pacc;
end
$$;

-- New ERP codes for the mapping tables; a new code gets the D406 code that matches it, if any.
-- Accounts keep the mapping the user gave them in an earlier declaration.
create or replace procedure saft.spD406_FillData_Mappings(
    Id406 integer, StartDate date default null, EndDate date default null, IdPersoana integer default null)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_n bigint;
begin
    insert into saft.d406_ERP_Country (CodeERP, NumeERP, CodeD406)
    select t.cod, t.nume, dc.Code
    from erp.tara t
    left join saft.d406_Dic_Country dc on dc.Code = upper(t.cod)
    where not exists (select 1 from saft.d406_ERP_Country m where m.CodeERP = t.cod);

    insert into saft.d406_ERP_Region (Name, Code, CodeD406)
    select j.nume, j.cod, r.Code
    from erp.judet j
    left join saft.d406_Dic_Regions r on r.Code = 'RO-' || upper(j.cod)
    where not exists (select 1 from saft.d406_ERP_Region m where m.Code = j.cod);

    insert into saft.d406_ERP_UM (Name, CodeD406)
    select u.denumire, mu.Code
    from erp.um u
    left join saft.d406_Dic_MeasuringUnit mu on mu.Code = u.cod_efactura
    where not exists (select 1 from saft.d406_ERP_UM m where m.Name = u.denumire);

    if v_id406 is not null then
        insert into saft.d406_ERP_AccountChart (id406, Name, CreationDate, Symbol, SymbolParent, IsSupp, IsCust,
                                                SymbolD406, type, TaxType, TaxCode)
        select v_id406, c.denumire, c.data_creare, c.simbol, coalesce(c.simbol_parinte, c.simbol),
               coalesce(prev.IsSupp, c.is_furnizor::int), coalesce(prev.IsCust, c.is_client::int),
               coalesce(prev.SymbolD406, sug.AccountSymbol), coalesce(prev.type, c.tip), prev.TaxType, prev.TaxCode
        from erp.cont c
        left join lateral (select m.* from saft.d406_ERP_AccountChart m
                           where m.Symbol = c.simbol and m.id406 <> v_id406
                           order by m.id406 desc limit 1) prev on true
        left join lateral (select d.AccountSymbol from saft.d406_Dic_AccountChart d
                           where d.AccountChartType = 'SOCCOM' and d.IsLast = 1
                             and split_part(c.simbol, '.', 1) like d.AccountSymbol || '%'
                           order by length(d.AccountSymbol) desc limit 1) sug on true
        where c.analitic
          and not exists (select 1 from saft.d406_ERP_AccountChart m where m.id406 = v_id406 and m.Symbol = c.simbol);
        get diagnostics v_n = row_count;
        if v_n > 0 then
            perform public.fnAnalyze('saft.d406_ERP_AccountChart');
        end if;
    end if;
end
$$;

-- Partners of the period (every ERP partner with a posting or an opening balance up to the end
-- of the period) that the declaration does not hold yet, with their default address and first
-- bank account. Rows already there keep the user's corrections.
create or replace procedure saft.spD406_SyncPartners(Id406 integer, StartDate date, EndDate date)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_n bigint;
begin
    create temporary table if not exists tmp_d406_newpart (id_partener integer primary key, IdPartener integer) on commit drop;
    truncate tmp_d406_newpart;

    -- The partners with books are read once, in one pass over the notes: two correlated EXISTS
    -- joined by OR run once per partner, each a scan of the notes where the partner has none.
    insert into tmp_d406_newpart (id_partener, IdPartener)
    select p.id_partener, nextval('saft.partener_seq')
    from erp.partener p
    where p.id_partener in (select s.id_partener from erp.sold_initial s where s.data <= EndDate
                            union
                            select n.id_partener from erp.nota_contabila n where n.data <= EndDate)
      and not exists (select 1 from saft.d406_Parteneri dp
                      where dp.Id406 = v_id406 and dp.isSelf = 0 and dp.IdERP = p.id_partener::text)
    order by p.id_partener;
    get diagnostics v_n = row_count;
    analyze tmp_d406_newpart;

    insert into saft.d406_Parteneri (Id406, IdPartener, RegistrationNumber, isSelf, IsSupplier, IsCustomer, Name,
                                     TaxRegistrationNumber, IdERP, IdPartnerType)
    select v_id406, t.IdPartener, left(p.cod_fiscal, 35), 0, p.is_furnizor::int, p.is_client::int, left(p.nume, 70),
           case when p.platitor_tva then left(case when p.cod_fiscal ~* ('^' || p.cod_tara) then p.cod_fiscal
                                                   else p.cod_tara || p.cod_fiscal end, 35) end,
           p.id_partener::text,
           case when p.tip_persoana = 'J' then case when p.cod_tara = 'RO' then 1 when tr.ue then 2 else 3 end
                when p.cod_tara = 'RO' then case when p.cod_fiscal ~ '^[1-9][0-9]{12}$' then 4 else 5 end
                when tr.ue then 6 else 7 end
    from tmp_d406_newpart t
    join erp.partener p on p.id_partener = t.id_partener
    join erp.tara tr on tr.cod = p.cod_tara;

    insert into saft.d406_Adrese (Id406, IdPartener, StreetName, Number, AdditionalAddressDetail, Building, City,
                                  PostalCode, Region, CountryCode, IdTipAdresa, IdERP, IsDefault)
    select v_id406, t.IdPartener, left(a.strada, 70), left(a.numar, 18), null, left(a.bloc, 35), left(a.localitate, 35),
           left(a.cod_postal, 18), rg.CodeD406, left(ct.CodeD406, 2), 1, a.id_adresa::text, 1
    from tmp_d406_newpart t
    join lateral (select * from erp.partener_adresa a where a.id_partener = t.id_partener
                  order by a.implicita desc, a.id_adresa limit 1) a on true
    left join saft.d406_ERP_Country ct on ct.CodeERP = a.cod_tara
    left join saft.d406_ERP_Region rg on rg.Code = a.cod_judet;

    insert into saft.d406_BankAccount (id406, IdPartener, IBANNumber, BankAccountNumber, BankAccountName, IdERP)
    select v_id406, t.IdPartener, b.iban, b.iban, left(b.banca, 70), b.id_cont::text
    from tmp_d406_newpart t
    join lateral (select * from erp.partener_cont_bancar b where b.id_partener = t.id_partener
                  order by b.id_cont limit 1) b on true;

    call saft.spD406_SetPartnerIds(v_id406);
    if v_n > 0 then
        perform public.fnAnalyze('saft.d406_Parteneri', 'saft.d406_Adrese', 'saft.d406_BankAccount');
    end if;
end
$$;

-- Company data of the declaration: the company's partner row with its address, contact,
-- contact person, tax registrations and bank accounts, rebuilt from the ERP; the header keeps
-- what the user set and gets the company key.
create or replace procedure saft.spD406_FillData_Header(Id406 integer)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_d record;
    v_f erp.firma%rowtype;
    v_part integer;
    v_contact integer;
begin
    perform saft.fnD406_Lock(v_id406, false);
    select * into v_d from saft.d406 d where d.Id406 = v_id406;
    if not found then
        raise exception 'Eroare: declaratia % nu exista', v_id406;
    end if;
    select * into v_f from erp.firma limit 1;
    if not found then
        raise exception 'Eroare: datele firmei lipsesc din contabilitate';
    end if;

    call saft.spD406_FillData_Mappings(v_id406);

    delete from saft.d406_Persoane pe using saft.d406_Contacts c, saft.d406_Parteneri p
    where pe.IdContact = c.IdContact and c.IdPartener = p.IdPartener and p.Id406 = v_id406 and p.isSelf = 1;
    delete from saft.d406_Contacts c using saft.d406_Parteneri p
    where c.IdPartener = p.IdPartener and p.Id406 = v_id406 and p.isSelf = 1;
    delete from saft.d406_Adrese a using saft.d406_Parteneri p
    where a.IdPartener = p.IdPartener and p.Id406 = v_id406 and p.isSelf = 1;
    delete from saft.d406_HeaderTaxRegistration t using saft.d406_Parteneri p
    where t.IdPartener = p.IdPartener and p.Id406 = v_id406 and p.isSelf = 1;
    delete from saft.d406_BankAccount b using saft.d406_Parteneri p
    where b.IdPartener = p.IdPartener and p.Id406 = v_id406 and p.isSelf = 1;
    delete from saft.d406_Parteneri p where p.Id406 = v_id406 and p.isSelf = 1;

    insert into saft.d406_Parteneri (Id406, RegistrationNumber, isSelf, IsSupplier, IsCustomer, Name,
                                     TaxRegistrationNumber, IdERP, IdPartnerType)
    values (v_id406, left(regexp_replace(upper(v_f.cui), '^RO|\s', '', 'g'), 35), 1, 0, 0, left(v_f.nume, 70),
            case when v_f.platitor_tva then 'RO' || regexp_replace(upper(v_f.cui), '^RO|\s', '', 'g') end,
            'FIRMA', 1)
    returning IdPartener into v_part;

    insert into saft.d406_Adrese (Id406, IdPartener, StreetName, Number, AdditionalAddressDetail, Building, City,
                                  PostalCode, Region, CountryCode, IdTipAdresa, IdERP, IsDefault)
    select v_id406, v_part, left(v_f.strada, 70), left(v_f.numar, 18), null, left(v_f.bloc, 35), left(v_f.localitate, 35),
           left(v_f.cod_postal, 18), rg.CodeD406, left(coalesce(ct.CodeD406, v_f.cod_tara), 2), 1, 'FIRMA', 1
    from (select 1) x
    left join saft.d406_ERP_Country ct on ct.CodeERP = v_f.cod_tara
    left join saft.d406_ERP_Region rg on rg.Code = v_f.cod_judet;

    insert into saft.d406_Contacts (Id406, IdPartener, Telephone, Fax, Email, Website, IdERP)
    values (v_id406, v_part, left(v_f.telefon, 18), left(v_f.fax, 18), left(v_f.email, 70), left(v_f.web, 70), 'FIRMA')
    returning IdContact into v_contact;

    if v_f.admin_nume is not null then
        insert into saft.d406_Persoane (FirstName, LastName, IdContact)
        values (left(v_f.admin_prenume, 35), left(v_f.admin_nume, 70), v_contact);
    end if;

    if v_f.platitor_tva then
        insert into saft.d406_HeaderTaxRegistration (Id406, IdPartener, TaxRegistrationNumber, TaxType, TaxNumber, TaxAuthority)
        values (v_id406, v_part, regexp_replace(upper(v_f.cui), '^RO|\s', '', 'g'), 'TVA',
                'RO' || regexp_replace(upper(v_f.cui), '^RO|\s', '', 'g'), 'ANAF');
    end if;

    insert into saft.d406_BankAccount (id406, IdPartener, IBANNumber, BankAccountNumber, BankAccountName, NotInReport, IdERP)
    select v_id406, v_part, b.iban, b.iban, left(b.banca || ' ' || b.moneda, 70), case when b.raportabil then 0 else 1 end,
           b.id_cont::text
    from erp.firma_cont_bancar b order by b.id_cont;

    call saft.spD406_SetPartnerIds(v_id406);

    if not exists (select 1 from saft.d406_Header h where h.Id406 = v_id406) then
        insert into saft.d406_Header (Id406, AuditFileVersion, AuditFileCountry, AuditFileRegion, AuditFileDateCreated,
                                      SoftwareCompanyName, SoftwareID, SoftwareVersion, DefaultCurrencyCode,
                                      TaxReportingJurisdiction, CompanyEntity, SelectionStartDate, SelectionEndDate,
                                      PeriodStart, PeriodStartYear, PeriodEnd, PeriodEndYear, TaxAccountingBasis, TaxEntity,
                                      SegmentIndex, TotalSegmentsInSequence, HeaderComment, OtherCriteria)
        values (v_id406, '1.0', 'RO', 'RO-B', current_date, 'SC VANTORA SOFT SRL', 'QIRCONT RAPORTARE', '1.0', 'RON',
                'Romania', '', v_d.DataStart, v_d.DataEnd, extract(month from v_d.DataStart), extract(year from v_d.DataStart),
                extract(month from v_d.DataEnd), extract(year from v_d.DataEnd), 'A', 'Company', '1', '1', 'L', '');
    end if;
    update saft.d406_Header h set IdCompany = v_part where h.Id406 = v_id406;
end
$$;

-- Ledger of the period: accounts with opening and closing balances, one journal, the
-- transactions and their lines (two per ERP article: debit and credit), one tax row per line
-- (type 000 where no tax applies), partner balances and the totals.
create or replace procedure saft.spD406_FillData_Journal(
    Id406 integer, StartDate date, EndDate date, IdPersoana integer default null, LogId varchar default null)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_start date := StartDate;
    v_end date := EndDate;
    v_log varchar := LogId;
    v_gl integer;
    v_journal integer;
    v_n bigint;
    v_base bigint;
begin
    begin
        perform saft.fnD406_Check(v_id406, v_start, v_end);
        perform saft.fnD406_Lock(v_id406);
        perform saft.fnD406_Log(v_id406, v_log, 'GL: stergere date vechi');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    begin

        delete from saft.d406GL_JournalTransactionLineTaxInformation t where t.Id406 = v_id406;
        delete from saft.d406GL_JournalTransactionLineAnalysisType t where t.Id406 = v_id406;
        delete from saft.d406GL_JournalTransactionLine t where t.Id406 = v_id406;
        delete from saft.d406GL_JournalTransaction t where t.Id406 = v_id406;
        delete from saft.d406GL_Journal t where t.Id406 = v_id406;
        delete from saft.d406GL t where t.Id406 = v_id406;
        delete from saft.d406m_Partners t where t.Id406 = v_id406;
        delete from saft.d406m_GeneralLedgerAccounts t where t.Id406 = v_id406;

        call saft.spD406_FillData_Mappings(v_id406, v_start, v_end, IdPersoana);
        call saft.spD406_SyncPartners(v_id406, v_start, v_end);
        perform saft.fnD406_Log(v_id406, v_log, 'GL: solduri conturi');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    begin
        perform saft.fnD406_BulkWork();
        -- Account movements up to the end of the period, split into before and inside it.
        create temporary table if not exists tmp_d406_mv (cont varchar(20), id_partener integer, od numeric, oc numeric,
                                                          md numeric, mc numeric) on commit drop;
        truncate tmp_d406_mv;
        insert into tmp_d406_mv
        select m.cont, m.id_partener, sum(m.od), sum(m.oc), sum(m.md), sum(m.mc)
        from (
            select x.cont, l.id_partener,
                   case when n.data < v_start then x.d else 0 end as od, case when n.data < v_start then x.c else 0 end as oc,
                   case when n.data >= v_start then x.d else 0 end as md, case when n.data >= v_start then x.c else 0 end as mc
            from erp.nota_contabila n
            join erp.nota_contabila_linie l on l.id_nota = n.id_nota
            cross join lateral (values (l.cont_debit, l.suma, 0::numeric), (l.cont_credit, 0::numeric, l.suma)) x(cont, d, c)
            where n.data <= v_end
            union all
            select s.cont, s.id_partener, s.debit, s.credit, 0, 0 from erp.sold_initial s where s.data <= v_end
        ) m
        group by m.cont, m.id_partener;
        analyze tmp_d406_mv;

        insert into saft.d406m_GeneralLedgerAccounts (Id406, AccountDescription, StandardAccountID, AccountID, AccountType,
                                                      AccountCreationDate, OpeningDebitBalance, OpeningCreditBalance,
                                                      ClosingDebitBalance, ClosingCreditBalance, SymbolERP)
        select v_id406, left(coalesce(mp.Name, c.denumire, a.cont), 256), null, left(mp.SymbolD406, 35),
               saft.fnD406_AccountType(coalesce(mp.type, c.tip)), coalesce(mp.CreationDate, c.data_creare),
               case t.tip when 'A' then a.o when 'B' then greatest(a.o, 0) else 0 end,
               case t.tip when 'P' then -a.o when 'B' then greatest(-a.o, 0) else 0 end,
               case t.tip when 'A' then a.o + a.m when 'B' then greatest(a.o + a.m, 0) else 0 end,
               case t.tip when 'P' then -(a.o + a.m) when 'B' then greatest(-(a.o + a.m), 0) else 0 end,
               a.cont
        from (select cont, sum(od - oc) as o, sum(md - mc) as m, sum(md) as md, sum(mc) as mc
              from tmp_d406_mv group by cont) a
        left join erp.cont c on c.simbol = a.cont
        left join saft.d406_ERP_AccountChart mp on mp.id406 = v_id406 and mp.Symbol = a.cont
        cross join lateral (select upper(coalesce(mp.type, c.tip, 'B')) as tip) t
        where a.o <> 0 or a.md <> 0 or a.mc <> 0
        order by a.cont;

        -- The file lists each D406 account once, while several ERP accounts may map to it: they
        -- share the earliest creation date, and the Bifunctional type when their types differ.
        update saft.d406m_GeneralLedgerAccounts g
        set AccountCreationDate = x.created, AccountType = x.type
        from (select m.AccountID, min(m.AccountCreationDate) as created,
                     case when count(distinct m.AccountType) > 1 then 'Bifunctional' else min(m.AccountType) end as type
              from saft.d406m_GeneralLedgerAccounts m
              where m.Id406 = v_id406 and m.AccountID is not null
              group by m.AccountID) x
        where g.Id406 = v_id406 and g.AccountID = x.AccountID
          and (g.AccountCreationDate is distinct from x.created or g.AccountType is distinct from x.type);

        -- Partner balances on the customer and supplier accounts. The file lists a partner once as a
        -- customer and once as a supplier, however many such accounts he has balances on (4111 and
        -- 418, say): his balances are summed, and the account is the one that holds most of them.
        insert into saft.d406m_Partners (Id406, IdPartener, SelfBillingIndicator, AccountID, OpeningDebitBalance,
                                         OpeningCreditBalance, ClosingDebitBalance, ClosingCreditBalance, IsSupplier)
        select v_id406, a.IdPartener, '0',
               (array_agg(a.acc order by abs(a.o + a.md - a.mc) desc, a.md + a.mc desc, a.acc))[1],
               sum(a.o), -sum(a.o), sum(a.o + a.md - a.mc), -sum(a.o + a.md - a.mc), a.IsSupp
        from (select dp.IdPartener, mp.SymbolD406 as acc, mp.IsSupp,
                     sum(v.od - v.oc) as o, sum(v.md) as md, sum(v.mc) as mc
              from tmp_d406_mv v
              join saft.d406_ERP_AccountChart mp on mp.id406 = v_id406 and mp.Symbol = v.cont and (mp.IsSupp = 1 or mp.IsCust = 1)
              join saft.d406_Parteneri dp on dp.Id406 = v_id406 and dp.isSelf = 0 and dp.IdERP = v.id_partener::text
              group by dp.IdPartener, mp.SymbolD406, mp.IsSupp) a
        group by a.IdPartener, a.IsSupp
        having sum(a.o) <> 0 or sum(a.md) <> 0 or sum(a.mc) <> 0;
        perform public.fnAnalyze('saft.d406m_GeneralLedgerAccounts', 'saft.d406m_Partners');

        perform saft.fnD406_Log(v_id406, v_log, 'GL: conturi si solduri parteneri');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    begin
        perform saft.fnD406_BulkWork();
        insert into saft.d406GL (Id406, NumberOfEntries, TotalDebit, TotalCredit)
        values (v_id406, 0, 0, 0) returning Id406GL into v_gl;
        insert into saft.d406GL_Journal (Id406, Id406GL, JournalID, Description, Type)
        values (v_id406, v_gl, 'GL', 'Registrul jurnal - note contabile', 'GL') returning IdJournal into v_journal;

        call saft.spD406_NotePartnerAccounts(v_id406, 'P', v_start, v_end);
        create temporary table if not exists tmp_d406_part (id_erp integer primary key, IdPartener integer) on commit drop;
        truncate tmp_d406_part;
        insert into tmp_d406_part
        select p.IdERP::integer, p.IdPartener from saft.d406_Parteneri p
        where p.Id406 = v_id406 and p.isSelf = 0 and p.IdERP ~ '^[0-9]+$';
        analyze tmp_d406_part;

        insert into saft.d406GL_JournalTransaction (Id406, IdJournal, TransactionID, Period, PeriodYear, TransactionDate,
                                                    SourceID, TransactionType, Description, BatchID, SystemEntryDate,
                                                    GLPostingDate, IdClient, IdFurnizor, SystemID, IdERP)
        select v_id406, v_journal,
               case when n.id_document is not null then n.id_spatiu::text || ';' || n.id_document::text
                    when n.id_document_financiar is not null then n.id_spatiu::text || ';P' || n.id_document_financiar::text
                    else 'NC' || n.id_nota::text end,
               extract(month from n.data), extract(year from n.data), n.data, left(n.operator, 35),
               case n.jurnal when 'VZ' then 'Jurnal de vanzari' when 'CP' then 'Jurnal de cumparari'
                             when 'BA' then 'Jurnal de banca' when 'CA' then 'Registru de casa' else 'Note contabile diverse' end,
               left(n.explicatie, 256), null, n.data_inregistrare, n.data,
               case when n.jurnal = 'VZ' or r.role = 'C' then p.IdPartener end,
               case when n.jurnal = 'CP' or r.role = 'F' then p.IdPartener end,
               left(n.numar, 18), n.id_nota
        from erp.nota_contabila n
        left join erp.document_financiar f on f.id_document_financiar = n.id_document_financiar
        left join tmp_d406_part p on p.id_erp = n.id_partener
        left join tmp_d406_pacc pa on pa.id_nota = n.id_nota
        cross join lateral (select coalesce(pa.role, case f.tip when 'INC' then 'C' when 'PLA' then 'F' end) as role) r
        where n.data between v_start and v_end
          and exists (select 1 from erp.nota_contabila_linie l where l.id_nota = n.id_nota);
        perform public.fnAnalyze('saft.d406GL_JournalTransaction');

        perform saft.fnD406_Log(v_id406, v_log, 'GL: tranzactii');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    begin
        perform saft.fnD406_BulkWork();
        -- Articles of the period, numbered so that each one's two lines get consecutive keys.
        create temporary table if not exists tmp_d406_art (rn bigint, IdJournalTransaction bigint, nr integer,
            cont_debit varchar(20), cont_credit varchar(20), suma numeric(18,2), moneda varchar(3), suma_valuta numeric(18,2),
            curs numeric(12,4), explicatie varchar(200), IdClient integer, IdFurnizor integer, docnr varchar(18),
            cod_taxa varchar(6), cota numeric(5,2), baza numeric(18,2));
        truncate tmp_d406_art;
        insert into tmp_d406_art
        select row_number() over (order by l.id_linie), jt.IdJournalTransaction, l.nr_linie, l.cont_debit, l.cont_credit, l.suma,
               -- a line without text of its own says what its note says
               l.moneda, coalesce(l.suma_valuta, l.suma), coalesce(l.curs, 1), coalesce(nullif(btrim(l.explicatie), ''), n.explicatie),
               jt.IdClient, jt.IdFurnizor,
               left(coalesce(d.serie, '') || coalesce(d.numar, f.numar, n.numar), 18), l.cod_taxa, l.cota_taxa, l.baza_taxa
        from saft.d406GL_JournalTransaction jt
        join erp.nota_contabila n on n.id_nota = jt.IdERP
        join erp.nota_contabila_linie l on l.id_nota = n.id_nota
        left join erp.document d on d.id_document = n.id_document
        left join erp.document_financiar f on f.id_document_financiar = n.id_document_financiar
        where jt.Id406 = v_id406;
        get diagnostics v_n = row_count;
        analyze tmp_d406_art;

        -- Reserve a block of line keys; the lock keeps two fills from taking the same block.
        perform pg_advisory_xact_lock(hashtext('saft.d406glline_seq'));
        v_base := nextval('saft.d406glline_seq');
        perform setval('saft.d406glline_seq', v_base + 2 * v_n + 2);

        create temporary table if not exists tmp_d406_acc (cont varchar(100) primary key, id integer, tip varchar(1)) on commit drop;
        truncate tmp_d406_acc;
        insert into tmp_d406_acc
        select SymbolERP, Id406M_GeneralLedgerAccounts, left(AccountType, 1)
        from saft.d406m_GeneralLedgerAccounts where Id406 = v_id406;
        analyze tmp_d406_acc;

        insert into saft.d406GL_JournalTransactionLine (Id406, IdJournalTransaction, IdJournalTransactionLine, RecordID,
            Id406M_GeneralLedgerAccounts, Amount, CurrencyCode, CurrencyAmount, ExchangeRate, IdFurnizor, IdClient,
            Description, IsDebit, SourceDocumentID)
        select v_id406, a.IdJournalTransaction, v_base + 2 * a.rn + s.side, (a.nr * 2 - 1 + s.side)::text,
               ac.id, a.suma, a.moneda, a.suma_valuta, a.curs, a.IdFurnizor, a.IdClient, left(a.explicatie, 256),
               1 - s.side, a.docnr
        from tmp_d406_art a
        cross join (values (0), (1)) s(side)
        left join tmp_d406_acc ac on ac.cont = case when s.side = 0 then a.cont_debit else a.cont_credit end;

        perform saft.fnD406_Log(v_id406, v_log, 'GL: linii note contabile');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    begin
        perform saft.fnD406_BulkWork();
        insert into saft.d406GL_JournalTransactionLineTaxInformation (Id406, IdJournalTransactionLine,
            IdJournalTransactionLineTaxInformation, TaxType, TaxCode, TaxPercentage, TaxBase, Amount, CurrencyCode,
            CurrencyAmount, ExchangeRate)
        select v_id406, v_base + 2 * a.rn + s.side, v_base + 2 * a.rn + s.side,
               case when t.vat then '300' else '000' end,
               case when t.vat then a.cod_taxa else '000000' end,
               case when t.vat then a.cota end,
               case when t.vat then a.baza end,
               case when t.vat then a.suma else 0 end,
               case when t.vat then a.moneda else 'RON' end,
               case when t.vat then a.suma_valuta else 0 end,
               case when t.vat then a.curs else 1 end
        from tmp_d406_art a
        cross join (values (0), (1)) s(side)
        cross join lateral (select a.cod_taxa is not null
                                   and (case when s.side = 0 then a.cont_debit else a.cont_credit end) like '442%' as vat) t;

        -- every article gave one debit and one credit line of its amount: the sums need not
        -- read the million lines back
        update saft.d406GL g
        set NumberOfEntries = (select count(*) from saft.d406GL_JournalTransaction jt where jt.Id406 = v_id406),
            TotalDebit = coalesce((select sum(a.suma) from tmp_d406_art a), 0),
            TotalCredit = coalesce((select sum(a.suma) from tmp_d406_art a), 0)
        where g.Id406GL = v_gl;

        drop table tmp_d406_art;
        perform saft.fnD406_Log(v_id406, v_log, 'GL: informatii fiscale si totaluri');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    begin
        perform public.fnAnalyze('saft.d406GL_JournalTransactionLine', 'saft.d406GL_JournalTransactionLineTaxInformation',
                                 'saft.d406GL_JournalTransactionLineAnalysisType');
        perform saft.fnD406_Log(v_id406, v_log, 'GL: pregatire linii pentru export');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    begin
        -- The export's chunked rows, built while the ledger is at hand.
        call saft.spD406_GLXMLEnsure(v_id406);
        perform saft.fnD406_Log(v_id406, v_log, 'Final GL');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    perform saft.fnD406_Unlock(v_id406);
end
$$;

-- Sale and purchase invoice lines of the period with their tax and partner.
create or replace procedure saft.spD406_FillData_Invoices(
    Id406 integer, StartDate date, EndDate date, IdPersoana integer default null, LogId varchar default null)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_start date := StartDate;
    v_end date := EndDate;
    v_log varchar := LogId;
    v_tip text;
begin
    begin
        perform saft.fnD406_Check(v_id406, v_start, v_end);
        perform saft.fnD406_Lock(v_id406);
        perform saft.fnD406_Log(v_id406, v_log, 'Facturi: stergere date vechi');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    begin
        delete from saft.d406_SaleInvoiceDetail t where t.Id406 = v_id406;
        delete from saft.d406_PurchaseInvoiceDetail t where t.Id406 = v_id406;
        call saft.spD406_FillData_Mappings(v_id406, v_start, v_end, IdPersoana);
        call saft.spD406_SyncPartners(v_id406, v_start, v_end);
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;

    foreach v_tip in array array['FV', 'FC'] loop
        begin
            perform saft.fnD406_BulkWork();
            -- each pass commits, which drops the work table
            create temporary table if not exists tmp_d406_inv (like saft.d406_SaleInvoiceDetail including defaults) on commit drop;
            call saft.spD406_NotePartnerAccounts(v_id406, v_tip, v_start, v_end);
            truncate tmp_d406_inv;
            insert into tmp_d406_inv (Id406, IdSpatiu, IdDocument, IdPartener, IdElemDocument, IdProdus, IdAccountingNote,
                IdAccountingnoteDetail, InvoiceNo, AccountID, Period, PeriodYear, InvoiceDate, InvoiceType, SelfBillingIndicator,
                SourceID, GLPostingDate, ReceiptNumbers, LineNumber, DetailAccountID, GoodsServicesID, ProductCode,
                ProductDescription, Quantity, InvoiceUOM, UOMtoUOMBaseConversionFactor, UnitPrice, TaxPointDate, Description,
                InvoiceLineAmount_Amount, InvoiceLineAmount_CurrencyCode, InvoiceLineAmount_CurrencyAmount,
                InvoiceLineAmount_ExchangeRate, DebitCreditIndicator, TaxInfo_TaxType, TaxInfo_TaxCode, TaxInfo_TaxPercentage,
                TaxInfo_TaxBase, TaxInfo_TaxAmount_Amount, TaxInfo_TaxAmount_CurrencyCode, TaxInfo_TaxAmount_CurrencyAmount,
                TaxInfo_TaxAmount_ExchangeRate, TaxInfo_TaxExemptionReason, TaxInfo_TaxDeclarationPeriod, Source)
            select v_id406, d.id_spatiu, d.id_document, dp.IdPartener, l.id_elem_document, l.id_produs, d.id_nota,
                   d.id_nota * 100 + (l.nr_linie - 1) * 3 + 1,
                   left(coalesce(d.serie, '') || d.numar, 70),
                   coalesce(case when v_tip = 'FV' then pa.cust else pa.supp end, pdef.SymbolD406),
                   extract(month from d.data), extract(year from d.data), to_char(d.data, 'YYYY-MM-DD'),
                   '380', '0', left(d.operator, 35), to_char(n.data, 'YYYY-MM-DD'), null, l.nr_linie::text,
                   da.SymbolD406, case when pr.tip = 'B' then '01' else '02' end, pr.cod, left(pr.denumire, 256),
                   l.cantitate, um.CodeD406, 1, l.pret_unitar, to_char(d.data, 'YYYY-MM-DD'), left(pr.denumire, 256),
                   l.valoare, d.moneda, l.valoare_valuta, d.curs,
                   case when v_tip = 'FV' then 'C' else 'D' end,
                   case when l.cod_taxa is not null then '300' when d.taxare_inversa then '300' else '000' end,
                   coalesce(l.cod_taxa, case when d.taxare_inversa then '300101' else '000000' end),
                   case when d.taxare_inversa then ti.cota else l.cota_tva end,
                   l.valoare,
                   case when d.taxare_inversa then round(l.valoare * ti.cota / 100, 2) else l.tva end,
                   case when d.taxare_inversa then 'RON' else d.moneda end,
                   case when d.taxare_inversa then round(l.valoare * ti.cota / 100, 2) else l.tva_valuta end,
                   case when d.taxare_inversa then 1 else d.curs end,
                   case when l.cod_taxa in ('310301', '310313', '310314') then left(tc.TaxDescription, 70) end,
                   to_char(d.data, 'YYYY-MM'),
                   case when v_tip = 'FV' then 'Facturi emise' else 'Facturi primite' end
            from erp.document d
            join erp.nota_contabila n on n.id_nota = d.id_nota
            join erp.document_linie l on l.id_document = d.id_document
            join erp.produs pr on pr.id_produs = l.id_produs
            left join erp.um u on u.cod = pr.um
            left join saft.d406_ERP_UM um on um.Name = u.denumire
            left join saft.d406_Parteneri dp on dp.Id406 = v_id406 and dp.isSelf = 0 and dp.IdERP = d.id_partener::text
            -- the partner account the invoice's note books; the usual one when the note has none
            left join tmp_d406_pacc pa on pa.id_nota = d.id_nota
            left join saft.d406_ERP_AccountChart pdef on pdef.id406 = v_id406
                 and pdef.Symbol = case when v_tip = 'FV' then '4111' else '401' end
            left join saft.d406_ERP_AccountChart da on da.id406 = v_id406 and da.Symbol = l.cont
            left join saft.d406_Dic_TaxCode tc on tc.TaxCode = l.cod_taxa
            -- reverse charge at the standard rate of the invoice's day
            left join lateral (select saft.fnD406_VatRate('S', d.data) as cota) ti on d.taxare_inversa
            where d.tip = v_tip and d.data between v_start and v_end;

            if v_tip = 'FV' then
                insert into saft.d406_SaleInvoiceDetail select * from tmp_d406_inv;
                perform public.fnAnalyze('saft.d406_SaleInvoiceDetail');
                perform saft.fnD406_Log(v_id406, v_log, 'Facturi: vanzari');
            else
                insert into saft.d406_PurchaseInvoiceDetail select * from tmp_d406_inv;
                perform public.fnAnalyze('saft.d406_PurchaseInvoiceDetail');
                perform saft.fnD406_Log(v_id406, v_log, 'Facturi: cumparari');
            end if;
        exception when others then
            -- a failed step gives the declaration back at once, not when the connection closes
            perform saft.fnD406_UnlockAll(v_id406);
            raise;
        end;
        commit;
    end loop;
    begin
        -- The products the invoice lines name, from the ERP's product list, so every ProductCode
        -- of the file resolves; the base unit is the lines' own mapped unit.
        delete from saft.d406_Products p where p.Id406 = v_id406;
        insert into saft.d406_Products (Id406, ProductCode, IdProdus, GoodsServicesID, ProductGroup, Description,
                                        ProductCommodityCode, UOMBase, UOMStandard, UOMToUOMBaseConversionFactor)
        select distinct on (pr.cod) v_id406, left(pr.cod, 70), pr.id_produs, case when pr.tip = 'B' then '01' else '02' end,
               null, left(pr.denumire, 256),
               -- the ERP keeps no customs (NC) code; the file wants one, "0" standing for none
               '0', um.CodeD406, um.CodeD406, 1
        from erp.produs pr
        left join erp.um u on u.cod = pr.um
        left join saft.d406_ERP_UM um on um.Name = u.denumire
        where pr.id_produs in (select i.IdProdus from saft.d406_SaleInvoiceDetail i where i.Id406 = v_id406
                               union select i.IdProdus from saft.d406_PurchaseInvoiceDetail i where i.Id406 = v_id406)
        order by pr.cod, pr.id_produs;
        perform public.fnAnalyze('saft.d406_Products');
        perform saft.fnD406_Log(v_id406, v_log, 'Facturi: produse');
        perform saft.fnD406_Log(v_id406, v_log, 'Final facturi');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    perform saft.fnD406_Unlock(v_id406);
end
$$;

-- Receipts and payments of the period, one line each, with a tax row of type 000.
create or replace procedure saft.spD406_FillData_Payments(
    Id406 integer, StartDate date, EndDate date, IdPersoana integer default null, LogId varchar default null)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_start date := StartDate;
    v_end date := EndDate;
    v_log varchar := LogId;
begin
    begin
        perform saft.fnD406_Check(v_id406, v_start, v_end);
        perform saft.fnD406_Lock(v_id406);
        perform saft.fnD406_Log(v_id406, v_log, 'Plati: stergere date vechi');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    begin
        delete from saft.d406_PaymentDetailTaxInformation t where t.Id406 = v_id406;
        delete from saft.d406_PaymentDetail t where t.Id406 = v_id406;
        call saft.spD406_FillData_Mappings(v_id406, v_start, v_end, IdPersoana);
        call saft.spD406_SyncPartners(v_id406, v_start, v_end);
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    begin
        perform saft.fnD406_BulkWork();
        call saft.spD406_NotePartnerAccounts(v_id406, 'P', v_start, v_end);
        insert into saft.d406_PaymentDetail (Id406, IdSpatiu, IdDocumentFinanciar, IdAccountingNote, IdPartenerERP, PaymentRefNo,
            Period, PeriodYear, TransactionID, TransactionDate, PaymentMethod, BatchID, SystemID, SourceID, Description,
            Line_LineNumber, Line_SourceDocumentID, Line_AccountID, Line_CustomerID, Line_SupplierID, Line_TaxPointDate,
            Line_Description, Line_DebitCreditIndicator, Line_PaymentLineAmount_Amount, Line_PaymentLineAmount_CurrencyCode,
            Line_PaymentLineAmount_CurrencyAmount, Line_PaymentLineAmount_ExchangeRate)
        select v_id406, f.id_spatiu, f.id_document_financiar, f.id_nota, f.id_partener::text, left(f.numar, 35),
               extract(month from f.data), extract(year from f.data),
               f.id_spatiu::text || ';P' || f.id_document_financiar::text, f.data,
               -- payment means codes (UN/CEFACT 4461): 10 cash, 42 payment to bank account
               case when f.mod_plata = 'CASA' then '10' else '42' end,
               null, left(n.numar, 35), left(f.operator, 35),
               left(case when f.tip = 'INC' then 'Incasare ' else 'Plata ' end || f.numar, 256),
               '1', left(coalesce(d.serie, '') || d.numar, 35),
               coalesce(case r.role when 'C' then pa.cust else pa.supp end, pdef.SymbolD406),
               case when r.role = 'C' then dp.IdPartener::text end,
               case when r.role = 'F' then dp.IdPartener::text end,
               d.data,
               left(case when f.tip = 'INC' then 'Incasare factura ' else 'Plata factura ' end || coalesce(d.serie || ' ', '') || coalesce(d.numar, ''), 256),
               case when f.tip = 'INC' then 'C' else 'D' end,
               f.suma, f.moneda, f.suma_valuta, f.curs
        from erp.document_financiar f
        join erp.nota_contabila n on n.id_nota = f.id_nota
        left join erp.document d on d.id_document = f.id_document
        left join saft.d406_Parteneri dp on dp.Id406 = v_id406 and dp.isSelf = 0 and dp.IdERP = f.id_partener::text
        left join tmp_d406_pacc pa on pa.id_nota = f.id_nota
        cross join lateral (select coalesce(pa.role, case when f.tip = 'INC' then 'C' else 'F' end) as role) r
        left join saft.d406_ERP_AccountChart pdef on pdef.id406 = v_id406
             and pdef.Symbol = case when r.role = 'C' then '4111' else '401' end
        where f.data between v_start and v_end;
        perform public.fnAnalyze('saft.d406_PaymentDetail');

        insert into saft.d406_PaymentDetailTaxInformation (Id406, Id406PaymentDetail, IdDocument, TaxInfo_TaxType, TaxInfo_TaxCode,
            TaxInfo_TaxPercentage, TaxInfo_TaxBase, TaxInfo_TaxAmount_Amount, TaxInfo_TaxAmount_CurrencyCode,
            TaxInfo_TaxAmount_CurrencyAmount, TaxInfo_TaxAmount_ExchangeRate)
        select v_id406, p.Id406PaymentDetail, f.id_document, '000', '000000', 0, 0, 0, 'RON', 0, 1
        from saft.d406_PaymentDetail p
        join erp.document_financiar f on f.id_document_financiar = p.IdDocumentFinanciar
        where p.Id406 = v_id406;
        perform public.fnAnalyze('saft.d406_PaymentDetailTaxInformation');

        perform saft.fnD406_Log(v_id406, v_log, 'Final plati');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    perform saft.fnD406_Unlock(v_id406);
end
$$;

-- Tax information of the ledger from the account mapping: a line on an account the user mapped
-- to a tax type and code, and that has no tax of its own, takes them; rates come from the
-- tax code list. Runs in the caller's transaction.
create or replace procedure saft.spD406_FillData_TaxTable(
    Id406 integer, StartDate date default null, EndDate date default null, IdPersoana integer default null,
    LogId varchar default null)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_n bigint;
begin
    perform saft.fnD406_Lock(v_id406, false);
    -- the rate of the code on the transaction's day
    update saft.d406GL_JournalTransactionLineTaxInformation tx
    set TaxType = left(mp.TaxType, 9), TaxCode = left(mp.TaxCode, 9),
        TaxPercentage = r.rate,
        TaxBase = case when coalesce(r.rate, 0) <> 0 then round(l.Amount * 100 / r.rate, 2) end,
        Amount = l.Amount, CurrencyCode = l.CurrencyCode, CurrencyAmount = l.CurrencyAmount, ExchangeRate = l.ExchangeRate
    from saft.d406GL_JournalTransactionLine l
    join saft.d406GL_JournalTransaction jt on jt.IdJournalTransaction = l.IdJournalTransaction
    join saft.d406m_GeneralLedgerAccounts ac on ac.Id406M_GeneralLedgerAccounts = l.Id406M_GeneralLedgerAccounts
    join saft.d406_ERP_AccountChart mp on mp.id406 = v_id406 and mp.Symbol = ac.SymbolERP
    cross join lateral (select saft.fnD406_TaxCodeRate(mp.TaxCode, jt.TransactionDate::date) as rate) r
    where tx.Id406 = v_id406 and l.Id406 = v_id406 and tx.IdJournalTransactionLine = l.IdJournalTransactionLine
      and coalesce(tx.TaxType, '000') = '000'
      and coalesce(mp.TaxType, '') not in ('', '000') and coalesce(mp.TaxCode, '') <> '';
    get diagnostics v_n = row_count;

    update saft.d406GL_JournalTransactionLineTaxInformation tx
    set TaxPercentage = saft.fnD406_TaxCodeRate(tx.TaxCode, jt.TransactionDate::date)
    from saft.d406GL_JournalTransactionLine l
    join saft.d406GL_JournalTransaction jt on jt.IdJournalTransaction = l.IdJournalTransaction
    where tx.Id406 = v_id406 and l.Id406 = v_id406 and l.IdJournalTransactionLine = tx.IdJournalTransactionLine
      and tx.TaxPercentage is null and tx.TaxType <> '000'
      and exists (select 1 from saft.d406_Dic_TaxCode tc where tc.TaxCode = tx.TaxCode);

    call saft.spD406_GLXMLEnsure(v_id406);
    perform saft.fnD406_Log(v_id406, LogId, 'Tabel taxe: ' || v_n || ' linii completate din maparea conturilor');
end
$$;

-- Everything: ledger, invoices, payments and tax table, in that order.
create or replace procedure saft.spD406_FillData(
    Id406 integer, StartDate date, EndDate date, IdPersoana integer default null, LogId varchar default null)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_log varchar := LogId;
begin
    begin
        perform saft.fnD406_Check(v_id406, StartDate, EndDate);
        perform saft.fnD406_Lock(v_id406);
        perform saft.fnD406_Log(v_id406, v_log, 'Start: toate datele');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    -- these commit, so no block may catch around them: each gives the declaration back itself
    call saft.spD406_FillData_Journal(v_id406, StartDate, EndDate, IdPersoana, v_log);
    call saft.spD406_FillData_Invoices(v_id406, StartDate, EndDate, IdPersoana, v_log);
    call saft.spD406_FillData_Payments(v_id406, StartDate, EndDate, IdPersoana, v_log);
    begin
        call saft.spD406_FillData_TaxTable(v_id406, StartDate, EndDate, IdPersoana, v_log);
        perform saft.fnD406_Log(v_id406, v_log, 'Final: toate datele');
    exception when others then
        -- a failed step gives the declaration back at once, not when the connection closes
        perform saft.fnD406_UnlockAll(v_id406);
        raise;
    end;
    commit;
    perform saft.fnD406_Unlock(v_id406);
end
$$;
