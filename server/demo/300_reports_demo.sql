-- Applied again whenever it changes: every statement here can run twice.
-- Demo report catalogue over the demo accounting data: a trial balance, unpaid invoices, an
-- account journal, printable reports and the routines that try the report window's limits.
-- The file can also be applied to a database without accounting data (the tests do so).

-- A foreign partner whose name needs quoting, with one overdue invoice left unpaid.
insert into erp.tara (cod, nume, ue) values ('IE', 'Irlanda', true) on conflict do nothing;
insert into erp.partener (id_partener, nume, tip_persoana, cod_fiscal, platitor_tva, cod_tara, is_client, moneda)
values (990001, 'O''Neil & Sons <Dublin> "Ltd"', 'J', 'IE6388047V', true, 'IE', true, 'EUR')
on conflict do nothing;
insert into erp.document (id_document, id_spatiu, tip, serie, numar, data, data_scadenta, id_partener, moneda,
                          curs, valoare, tva, total_valuta)
values (990000001, 1, 'FV', 'VTB', '990001', date '2024-11-05', date '2024-12-05', 990001, 'EUR',
        4.9750, 4975.00, 945.25, 1190.00)
on conflict do nothing;

-- The chart of accounts as a tree by its symbols: class (one digit), group (two), synthetic
-- account (three), then each account under the longest symbol it starts with; roots have the
-- parent '0'.
create or replace view vRptConturi as
    with niv(simbol) as (
        select distinct left(c.simbol, n) from erp.cont c, generate_series(1, 3) n where length(c.simbol) >= n
        union
        select c.simbol from erp.cont c
    )
    select n.simbol::varchar as simbol,
           (n.simbol || ' ' || coalesce(c.denumire, case length(n.simbol) when 1 then 'Clasa ' || n.simbol
                                                                    else 'Grupa ' || n.simbol end))::varchar as denumire,
           coalesce(p.simbol, '0')::varchar as parinte
    from niv n
    left join erp.cont c on c.simbol = n.simbol
    left join lateral (select q.simbol from niv q
                       where length(q.simbol) < length(n.simbol) and left(n.simbol, length(q.simbol)) = q.simbol
                       order by length(q.simbol) desc limit 1) p on true;

-- Trial balance between two dates for one account and what lies under it (all accounts when
-- none is chosen). Column titles with "|" are two-level; the totals row is bold.
create or replace function _rpt__BalantaVerificare(DataStart date, DataEnd date, Cont varchar default null,
                                        DoarCuSold varchar default '0')
returns table ("Cont" varchar, "Denumire" varchar,
               "Sold initial|Debit" numeric, "Sold initial|Credit" numeric,
               "Rulaj|Debit" numeric, "Rulaj|Credit" numeric,
               "Sold final|Debit" numeric, "Sold final|Credit" numeric, "Font" varchar)
language sql stable as $$
    with sub(simbol) as (
        select c.simbol from erp.cont c where Cont is null or c.simbol like Cont || '%'
    ), mv as (
        select l.cont_debit as cont, l.suma as d, 0::numeric as c, n.data
        from erp.nota_contabila_linie l join erp.nota_contabila n on n.id_nota = l.id_nota
        union all
        select l.cont_credit, 0, l.suma, n.data
        from erp.nota_contabila_linie l join erp.nota_contabila n on n.id_nota = l.id_nota
        union all
        select s.cont, s.debit, s.credit, s.data - 1 from erp.sold_initial s
    ), b as (
        select c.simbol, c.denumire,
               coalesce(sum(mv.d - mv.c) filter (where mv.data < DataStart), 0) as si,
               coalesce(sum(mv.d) filter (where mv.data between DataStart and DataEnd), 0) as rd,
               coalesce(sum(mv.c) filter (where mv.data between DataStart and DataEnd), 0) as rc
        from erp.cont c join sub on sub.simbol = c.simbol
        left join mv on mv.cont = c.simbol
        where c.analitic
        group by c.simbol, c.denumire
    ), r as (
        select simbol, denumire, greatest(si, 0) as sid, greatest(-si, 0) as sic, rd, rc,
               greatest(si + rd - rc, 0) as sfd, greatest(-(si + rd - rc), 0) as sfc
        from b
        where DoarCuSold is distinct from '1' or si + rd - rc <> 0
    )
    select * from (
        select simbol::varchar, denumire::varchar, sid, sic, rd, rc, sfd, sfc, null::varchar as font from r
        union all
        select 'TOTAL', 'Total general', sum(sid), sum(sic), sum(rd), sum(rc), sum(sfd), sum(sfc),
               'Color=0;Style=Bold;'::varchar
        from r
    ) x order by x.font nulls first, 1
$$;

-- Sale invoices not fully paid. A chosen partner narrows the list, a chosen invoice narrows it
-- to one; overdue rows are coloured (Windows colour number of a light red).
create or replace function _rpt__FacturiNeachitate(IdPartener integer default null, IdDocument bigint default null,
                                        DoarScadente varchar default '0', SumaMinima numeric default null,
                                        TipDocument varchar default 'FV', DataReferinta date default null)
returns table ("IdDocument" bigint, "Partener" varchar, "Numar" varchar, "Data" date, "Scadenta" date,
               "Total" numeric, "Achitat" numeric, "Rest" numeric, "Zile intarziere" integer, "Color" integer)
language sql stable as $$
    select d.id_document, p.nume::varchar, (coalesce(d.serie, '') || d.numar)::varchar, d.data, d.data_scadenta,
           d.valoare + d.tva, coalesce(f.achitat, 0), d.valoare + d.tva - coalesce(f.achitat, 0),
           greatest(coalesce(DataReferinta, date '2024-12-31') - d.data_scadenta, 0),
           case when d.data_scadenta < coalesce(DataReferinta, date '2024-12-31') then 14211327 end
    from erp.document d
    join erp.partener p on p.id_partener = d.id_partener
    left join (select id_document, sum(suma) as achitat from erp.document_financiar group by id_document) f
           on f.id_document = d.id_document
    where d.tip = coalesce(TipDocument, 'FV')
      and (IdPartener is null or d.id_partener = IdPartener)
      and (_rpt__FacturiNeachitate.IdDocument is null or d.id_document = _rpt__FacturiNeachitate.IdDocument)
      and d.valoare + d.tva - coalesce(f.achitat, 0) > 0.005
      and (DoarScadente is distinct from '1' or d.data_scadenta < coalesce(DataReferinta, date '2024-12-31'))
      and (SumaMinima is null or d.valoare + d.tva - coalesce(f.achitat, 0) >= SumaMinima)
    order by p.nume, d.data, d.id_document
$$;

-- Follow-up actions of the unpaid invoices: the lines of one invoice, and one that answers nothing.
create or replace function qir_act_LiniiFactura(IdDocument varchar)
returns table ("Linie" integer, "Produs" varchar, "Cantitate" numeric, "Pret" numeric, "Valoare" numeric,
               "TVA" numeric)
language sql stable as $$
    select l.nr_linie, p.denumire::varchar, l.cantitate, l.pret_unitar, l.valoare, l.tva
    from erp.document_linie l join erp.produs p on p.id_produs = l.id_produs
    where l.id_document = nullif(qir_act_LiniiFactura.IdDocument, '')::bigint
    order by l.nr_linie
$$;

create or replace function qir_act_MarcheazaFactura(IdDocument varchar) returns void
language sql as $$ select null::void $$;

-- The journal of the accounts chosen in a multi-select parameter: the report receives the
-- session number under which the choice waits in QIR_REP_KEYS (null: every account).
create or replace function _rpt__JurnalCont(Conturi integer default null, DataStart date default null, DataEnd date default null)
returns table ("Data" date, "Numar nota" varchar, "Explicatie" varchar, "Cont debit" varchar,
               "Cont credit" varchar, "Suma" numeric, "IdDocument" varchar)
language sql stable as $$
    select n.data, n.numar::varchar, coalesce(l.explicatie, n.explicatie)::varchar, l.cont_debit::varchar,
           l.cont_credit::varchar, l.suma,
           case when n.id_document is not null then n.id_document::text
                else n.id_nota::text || ';NC' end::varchar
    from erp.nota_contabila_linie l join erp.nota_contabila n on n.id_nota = l.id_nota
    where (DataStart is null or n.data >= DataStart) and (DataEnd is null or n.data <= DataEnd)
      and (Conturi is null
           or exists (select 1 from QIR_REP_KEYS k
                      where k.session = Conturi and k.keyId in (l.cont_debit, l.cont_credit)))
    order by n.data, n.id_nota, l.nr_linie
$$;

-- Account balances by class, printable through its layout.
create or replace function _rpt__BalantaSintetica(An integer default 2024)
returns table ("Clasa" varchar, "Debit" numeric, "Credit" numeric)
language sql stable as $$
    select left(x.cont, 1)::varchar, sum(x.d), sum(x.c)
    from (select l.cont_debit as cont, l.suma as d, 0::numeric as c, n.data
          from erp.nota_contabila_linie l join erp.nota_contabila n on n.id_nota = l.id_nota
          union all
          select l.cont_credit, 0, l.suma, n.data
          from erp.nota_contabila_linie l join erp.nota_contabila n on n.id_nota = l.id_nota) x
    where extract(year from x.data) = coalesce(An, 2024)
    group by 1 order by 1
$$;

-- Partners, printable with a layout file that is not shipped.
create or replace function _rpt__ListaParteneri(Tara varchar default null)
returns table ("Cod" integer, "Nume" varchar, "Cod fiscal" varchar, "Tara" varchar)
language sql stable as $$
    select p.id_partener, p.nume::varchar, p.cod_fiscal::varchar, p.cod_tara::varchar
    from erp.partener p where Tara is null or p.cod_tara = Tara order by p.nume
$$;

-- Routines that try the report window: sizes at the limits of the old spreadsheet formats, no
-- parameters, no rows, a refusal, a slow run and refcursors.
create or replace function _rpt__Test65000()
returns table ("Nr" integer, "Text" varchar, "Valoare" numeric, "Data" date)
language sql immutable as $$
    select i, ('Rand ' || i)::varchar, round(i * 1.25, 2), date '2024-01-01' + (i % 366)
    from generate_series(1, 65000) i
$$;

create or replace function _rpt__Test130001()
returns table ("Nr" integer, "Text" varchar, "Valoare" numeric)
language sql immutable as $$
    select i, ('Rand ' || i || ' ș ț ă î â 漢字 😀')::varchar, round(i * 0.5, 2) from generate_series(1, 130001) i
$$;

create or replace function _rpt__TestGol(Text varchar default null)
returns table ("Nr" integer, "Text" varchar)
language sql immutable as $$ select 1, Text where false $$;

create or replace function _rpt__TestEroare(Motiv varchar default 'test')
returns table ("Nr" integer)
language plpgsql as $$
begin
    raise exception 'Eroare: Raportul nu poate rula (%).', Motiv;
end
$$;

create or replace function _rpt__TestLent(Secunde integer default 5)
returns table ("Pornit" timestamp, "Terminat" timestamp)
language plpgsql as $$
declare
    t0 timestamp := clock_timestamp();
begin
    perform pg_sleep(least(greatest(coalesce(Secunde, 5), 0), 3000));
    return query select t0, clock_timestamp()::timestamp;
end
$$;

-- Columns decided at run time: one per month asked for; the second set is the totals.
create or replace function _rpt__TestRefcursor(Luni integer default 3) returns setof refcursor
language plpgsql as $$
declare
    c1 refcursor := 'rpt_luni';
    c2 refcursor := 'rpt_total';
    cols text;
begin
    select string_agg(format('round(p.id_partener * %s / 7.0, 2) as %I', m, 'Luna ' || m), ', ' order by m)
    into cols from generate_series(1, least(greatest(coalesce(Luni, 3), 1), 12)) m;
    open c1 for execute format('select p.id_partener as "Cod", p.nume as "Partener", %s '
                               'from erp.partener p order by p.id_partener limit 200', cols);
    return next c1;
    open c2 for select count(*) as "Parteneri" from erp.partener;
    return next c2;
end
$$;

-- The catalogue ------------------------------------------------------------------------------
insert into QIR_REP_REPORTCATEGORY (REPORTCATEGORYID, NAME) values
    (1, 'Contabilitate'), (2, 'Parteneri si facturi'), (3, 'Teste')
on conflict do nothing;

insert into QIR_REP_REPORT (REPORTID, REPORTCATEGORYID, NAME, PROCEDURENAME, ISCRYSTAL, CRYSTALFILE, Description,
                            CheckActive, IsActiv, IsNotSort) values
    (1, 1, 'Balanta de verificare', '_rpt__BalantaVerificare', 0, null,
     'Soldurile initiale, rulajele si soldurile finale ale conturilor, pe perioada aleasa.', 0, 1, 0),
    (2, 1, 'Jurnalul conturilor', '_rpt__JurnalCont', 0, null,
     'Articolele contabile ale conturilor alese (Ctrl+click pentru mai multe).', 0, 1, 0),
    (3, 1, 'Balanta sintetica pe clase', '_rpt__BalantaSintetica', 1, 'BalantaSintetica.xml',
     'Rulajele pe clase de conturi; se poate tipari.', 0, 1, 1),
    (4, 2, 'Facturi neachitate', '_rpt__FacturiNeachitate', 0, null,
     'Facturile de vanzare cu rest de incasat. Randurile scadente sunt colorate.', 1, 1, 0),
    (5, 2, 'Lista parteneri', '_rpt__ListaParteneri', 1, 'ListaParteneri.xml',
     'Partenerii firmei; macheta de tiparire lipseste.', 0, 1, 0),
    (6, 3, 'Test 65000 randuri', '_rpt__Test65000', 0, null, 'Fara parametri, exact 65 000 de randuri.', 0, 1, 0),
    (7, 3, 'Test 130001 randuri', '_rpt__Test130001', 0, null, 'Exact 130 001 randuri; doar administratorii.', 0, 1, 0),
    (8, 3, 'Test rezultat gol', '_rpt__TestGol', 0, null, 'Nu intoarce niciun rand.', 0, 1, 0),
    (9, 3, 'Test eroare', '_rpt__TestEroare', 0, null, 'Serverul refuza cu un mesaj "Eroare:".', 0, 1, 0),
    (10, 3, 'Test raport lent', '_rpt__TestLent', 0, null, 'Asteapta cateva secunde pe server.', 0, 1, 0),
    (11, 3, 'Test coloane dinamice', '_rpt__TestRefcursor', 0, null, 'Intoarce cursoare; grila il arata pe primul.', 0, 1, 0),
    (12, 3, 'Test raport inactiv', '_rpt__TestGol', 0, null, 'Inactiv: doar administratorul il vede.', 0, 0, 0)
on conflict do nothing;

-- Hidden by Popescu Ion; the big test only for the administrators' group.
insert into QIR_REP_REPORT_USER_NOTVISIBLE (REPORTID, IDPERSOANA) values (6, 2)
on conflict do nothing;
insert into QIR_REP_REPORT_GRUP (REPORTID, IdGrup) values (7, 1)
on conflict do nothing;

insert into QIR_REP_PARAM (PARAMID, REPORTID, NAME, PARAMNAME, ISMULTIPLE, ISDATETIME, LOOKUPTABLE, LOOKUPFIELD,
                           KEYFIELD, ORDERFIELD, WHERECLAUSE, DependentParameters, ISTREE, PARENTID, DefaultValue,
                           IsCheck, CheckVal, UnCheckVal, Width, CheckActiveClause, IsInvisible, IsMandatory) values
    -- Trial balance: mandatory dates with defaults, a tree over the chart of accounts, a check box.
    (1, 1, 'Data inceput', '@DataStart', 0, 1, null, null, null, null, null, null, 0, null,
     'select ''20240101'' as A', 0, null, null, null, null, 0, 1),
    (2, 1, 'Data sfarsit', '@DataEnd', 0, 1, null, null, null, null, null, null, 0, null,
     'select ''20241231'' as A', 0, null, null, null, null, 0, 1),
    (3, 1, 'Cont', '@Cont', 0, 0, 'vRptConturi', 'denumire', 'simbol', 'simbol', null, null, 1, 'parinte',
     null, 0, null, null, 260, null, 0, 1),
    (4, 1, 'Doar conturi cu sold', '@DoarCuSold', 0, 0, null, null, null, null, null, null, 0, null,
     null, 1, '1', '0', null, null, 0, 0),
    -- Account journal: a multi-select list of accounts and two dates.
    (5, 2, 'Conturi', '@Conturi', 1, 0, 'erp.cont', 'simbol || '' '' || denumire', 'simbol', 'simbol',
     'analitic', null, 0, null, null, 0, null, null, null, null, 0, 0),
    (6, 2, 'De la data', '@DataStart', 0, 1, null, null, null, null, null, null, 0, null,
     'select ''20240101'' as A', 0, null, null, null, null, 0, 0),
    (7, 2, 'Pana la data', '@DataEnd', 0, 1, null, null, null, null, null, null, 0, null,
     'select ''20240131'' as A', 0, null, null, null, null, 0, 0),
    -- Unpaid invoices: a partner lookup (active clients only when asked) that re-reads the
    -- invoice lookup, a check box, a plain amount, an invisible document type with its default.
    (8, 4, 'Partener', '@IdPartener', 0, 0, 'erp.partener', 'nume', 'id_partener', 'nume', null,
     'Factura,IdPartener=IdPartener', 0, null, null, 0, null, null, 300, 'is_client', 0, 0),
    (9, 4, 'Factura', '@IdDocument', 0, 0, 'erp.document', 'coalesce(serie, '''') || numar', 'id_document', 'data',
     'tip = ''FV'' and (id_partener = :IdPartener or :IdPartener is null)', null, 0, null, null,
     0, null, null, null, null, 0, 0),
    (10, 4, 'Doar scadente', '@DoarScadente', 0, 0, null, null, null, null, null, null, 0, null,
     null, 1, '1', '0', null, null, 0, 0),
    (11, 4, 'Suma minima', '@SumaMinima', 0, 0, null, null, null, null, null, null, 0, null,
     null, 0, null, null, 120, null, 0, 0),
    (12, 4, 'Tip document', '@TipDocument', 0, 0, null, null, null, null, null, null, 0, null,
     'select ''FV'' as A', 0, null, null, null, null, 1, 0),
    (13, 5, 'Tara', '@Tara', 0, 0, 'erp.tara', 'nume', 'cod', 'nume', null, null, 0, null,
     null, 0, null, null, null, null, 0, 0),
    (14, 10, 'Secunde', '@Secunde', 0, 0, null, null, null, null, null, null, 0, null,
     'select 5 as A', 0, null, null, 60, null, 0, 1)
on conflict do nothing;

insert into QIR_REP_REPORT_ACTION (ReportActionId, ReportId, Name, ProcedureName, ParameterValues) values
    (1, 4, 'Liniile facturii', 'qir_act_LiniiFactura', ':IdDocument'),
    (2, 4, 'Coloana lipsa', 'qir_act_LiniiFactura', ':IdInexistent'),
    (3, 4, 'Marcheaza factura', 'qir_act_MarcheazaFactura', ':IdDocument')
on conflict do nothing;

select setval('qir_rep_reportcategory_seq', (select max(REPORTCATEGORYID) from QIR_REP_REPORTCATEGORY));
select setval('qir_rep_report_seq', (select max(REPORTID) from QIR_REP_REPORT));
select setval('qir_rep_reportparam_seq', (select max(PARAMID) from QIR_REP_PARAM));
select setval('qir_rep_reportaction_seq', (select max(ReportActionId) from QIR_REP_REPORT_ACTION));
