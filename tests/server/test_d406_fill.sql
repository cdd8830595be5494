-- A small generated company; the declaration of one month must agree with the books.
call erp.spGenerateCompany(Seed => 7, StartDate => date '2024-01-01', Months => 3, LinesPerMonth => 2000);

insert into saft.d406 (Id406, DataStart, DataEnd, State) values
    (901, '2024-01-01', '2024-01-31', 0), (902, '2024-02-01', '2024-02-29', 0);
call saft.spD406_FillData_Header(901);
call saft.spD406_FillData_Header(902);
call saft.spD406_FillData(Id406 => 901, StartDate => '2024-01-01', EndDate => '2024-01-31', IdPersoana => 1, LogId => '{T1}');
call saft.spD406_FillData(Id406 => 902, StartDate => '2024-02-01', EndDate => '2024-02-29', IdPersoana => 1, LogId => '{T2}');

do $$
declare
    v_bad bigint;
    v_a numeric;
    v_b numeric;
    v_n bigint;
begin
    -- Ledger: every ERP article of the month gives a debit and a credit line; totals balance.
    select count(*) * 2 into v_n from erp.nota_contabila n join erp.nota_contabila_linie l using (id_nota)
    where n.data between '2024-02-01' and '2024-02-29';
    if v_n < 1000 or v_n <> (select count(*) from saft.d406GL_JournalTransactionLine where Id406 = 902) then
        raise exception 'ledger lines: % expected, % found', v_n,
            (select count(*) from saft.d406GL_JournalTransactionLine where Id406 = 902);
    end if;
    select g.TotalDebit, g.TotalCredit into v_a, v_b from saft.d406GL g where g.Id406 = 902;
    if v_a is distinct from v_b or v_a <> (select sum(suma) from erp.nota_contabila n join erp.nota_contabila_linie l using (id_nota)
                                           where n.data between '2024-02-01' and '2024-02-29') then
        raise exception 'ledger totals % / % do not match the notes', v_a, v_b;
    end if;
    if (select NumberOfEntries from saft.d406GL where Id406 = 902)
       <> (select count(*) from saft.d406GL_JournalTransaction where Id406 = 902) then
        raise exception 'NumberOfEntries differs from the transactions';
    end if;
    if exists (select 1 from saft.d406GL_JournalTransactionLine l
               where l.Id406 = 902 and not exists (select 1 from saft.d406GL_JournalTransactionLineTaxInformation t
                                                   where t.IdJournalTransactionLine = l.IdJournalTransactionLine)) then
        raise exception 'a ledger line has no tax row and would be left out of the file';
    end if;

    -- Opening plus movement equals closing for every account, the trial balance balances, and
    -- February opens with January's closing balances.
    select count(*) into v_bad
    from saft.d406m_GeneralLedgerAccounts a
    left join (select Id406M_GeneralLedgerAccounts id, sum(case when IsDebit = 1 then Amount else -Amount end) mv
               from saft.d406GL_JournalTransactionLine where Id406 = 902 group by 1) m on m.id = a.Id406M_GeneralLedgerAccounts
    where a.Id406 = 902
      and a.OpeningDebitBalance - a.OpeningCreditBalance + coalesce(m.mv, 0) <> a.ClosingDebitBalance - a.ClosingCreditBalance;
    if v_bad > 0 then raise exception '% accounts where opening + movement <> closing', v_bad; end if;
    if (select sum(OpeningDebitBalance - OpeningCreditBalance) from saft.d406m_GeneralLedgerAccounts where Id406 = 902) <> 0
       or (select sum(ClosingDebitBalance - ClosingCreditBalance) from saft.d406m_GeneralLedgerAccounts where Id406 = 902) <> 0 then
        raise exception 'trial balance does not balance';
    end if;
    select count(*) into v_bad
    from saft.d406m_GeneralLedgerAccounts f
    full join saft.d406m_GeneralLedgerAccounts j on j.SymbolERP = f.SymbolERP and j.Id406 = 901
    where f.Id406 = 902
      and coalesce(f.OpeningDebitBalance - f.OpeningCreditBalance, 0) <> coalesce(j.ClosingDebitBalance - j.ClosingCreditBalance, 0);
    if v_bad > 0 then raise exception '% accounts open February with another balance than January closed', v_bad; end if;
    if exists (select 1 from saft.d406m_GeneralLedgerAccounts where Id406 = 902 and AccountType = 'Pasiv' and OpeningDebitBalance <> 0) then
        raise exception 'a liability account carries a debit balance column';
    end if;

    -- Partner balances: per D406 account they add up to the ledger account, and each partner's
    -- change is its own lines' movement.
    select count(*) into v_bad
    from (select AccountID, sum(ClosingDebitBalance) s from saft.d406m_Partners where Id406 = 902 group by AccountID) p
    join (select AccountID, sum(ClosingDebitBalance - ClosingCreditBalance) s from saft.d406m_GeneralLedgerAccounts
          where Id406 = 902 group by AccountID) g on g.AccountID = p.AccountID
    where p.s <> g.s;
    if v_bad > 0 or (select count(distinct AccountID) from saft.d406m_Partners where Id406 = 902) <> 2 then
        raise exception 'partner balances do not add up to the ledger (% accounts differ)', v_bad;
    end if;
    select count(*) into v_bad
    from saft.d406m_Partners p
    left join (select coalesce(jt.IdClient, jt.IdFurnizor) as part, ac.AccountID,
                      sum(case when l.IsDebit = 1 then l.Amount else -l.Amount end) mv
               from saft.d406GL_JournalTransaction jt
               join saft.d406GL_JournalTransactionLine l on l.IdJournalTransaction = jt.IdJournalTransaction
               join saft.d406m_GeneralLedgerAccounts ac on ac.Id406M_GeneralLedgerAccounts = l.Id406M_GeneralLedgerAccounts
               where jt.Id406 = 902 group by 1, 2) m on m.part = p.IdPartener and m.AccountID = p.AccountID
    where p.Id406 = 902 and p.ClosingDebitBalance - p.OpeningDebitBalance <> coalesce(m.mv, 0);
    if v_bad > 0 then raise exception '% partner balances move otherwise than their ledger lines', v_bad; end if;

    -- Invoices: amounts and VAT equal what the notes of those invoices post on revenue/expense and VAT.
    select sum(InvoiceLineAmount_Amount) filter (where DebitCreditIndicator = 'C'),
           count(distinct IdAccountingNote) into v_a, v_n
    from saft.d406_SaleInvoiceDetail where Id406 = 902;
    select sum(l.Amount) into v_b
    from saft.d406GL_JournalTransaction jt
    join saft.d406GL_JournalTransactionLine l on l.IdJournalTransaction = jt.IdJournalTransaction
    join saft.d406m_GeneralLedgerAccounts ac on ac.Id406M_GeneralLedgerAccounts = l.Id406M_GeneralLedgerAccounts
    where jt.Id406 = 902 and l.IsDebit = 0 and ac.AccountID like '70%'
      and jt.TransactionID in (select distinct IdSpatiu || ';' || IdDocument from saft.d406_SaleInvoiceDetail where Id406 = 902);
    if v_a is null or v_a <> v_b then raise exception 'sales % <> revenue posted %', v_a, v_b; end if;
    if v_n <> (select count(*) from saft.d406GL_JournalTransaction where Id406 = 902 and TransactionType = 'Jurnal de vanzari') then
        raise exception 'sale invoices and sale transactions differ in number';
    end if;
    select sum(TaxInfo_TaxAmount_Amount) into v_a from saft.d406_SaleInvoiceDetail where Id406 = 902;
    select sum(t.Amount) into v_b
    from saft.d406GL_JournalTransaction jt
    join saft.d406GL_JournalTransactionLine l on l.IdJournalTransaction = jt.IdJournalTransaction
    join saft.d406GL_JournalTransactionLineTaxInformation t on t.IdJournalTransactionLine = l.IdJournalTransactionLine
    where jt.Id406 = 902 and jt.TransactionType = 'Jurnal de vanzari' and t.TaxType = '300';
    if v_a <> v_b then raise exception 'sales VAT % <> VAT posted %', v_a, v_b; end if;
    select sum(InvoiceLineAmount_Amount) into v_a from saft.d406_PurchaseInvoiceDetail where Id406 = 902 and DebitCreditIndicator = 'D';
    select sum(l.Amount) into v_b
    from saft.d406GL_JournalTransaction jt
    join saft.d406GL_JournalTransactionLine l on l.IdJournalTransaction = jt.IdJournalTransaction
    join saft.d406m_GeneralLedgerAccounts ac on ac.Id406M_GeneralLedgerAccounts = l.Id406M_GeneralLedgerAccounts
    where jt.Id406 = 902 and jt.TransactionType = 'Jurnal de cumparari' and l.IsDebit = 1 and ac.AccountID <> '4426';
    if v_a is null or v_a <> v_b then raise exception 'purchases % <> posted %', v_a, v_b; end if;

    -- Payments: each one equals the treasury side of its own transaction.
    select count(*) into v_bad
    from saft.d406_PaymentDetail p
    left join (select jt.TransactionID, sum(l.Amount) s
               from saft.d406GL_JournalTransaction jt
               join saft.d406GL_JournalTransactionLine l on l.IdJournalTransaction = jt.IdJournalTransaction
               join saft.d406m_GeneralLedgerAccounts ac on ac.Id406M_GeneralLedgerAccounts = l.Id406M_GeneralLedgerAccounts
               where jt.Id406 = 902 and ac.AccountID like '5%' group by 1) g on g.TransactionID = p.TransactionID
    where p.Id406 = 902 and p.Line_PaymentLineAmount_Amount is distinct from g.s;
    if v_bad > 0 or not exists (select 1 from saft.d406_PaymentDetail where Id406 = 902) then
        raise exception '% payments differ from their transactions', v_bad;
    end if;
end $$;

-- A second fill of the same month replaces the data instead of adding to it.
create temporary table before_refill as
select (select count(*) from saft.d406GL_JournalTransactionLine where Id406 = 902) lines,
       (select count(*) from saft.d406_SaleInvoiceDetail where Id406 = 902) sales,
       (select count(*) from saft.d406_Parteneri where Id406 = 902) partners,
       (select TotalDebit from saft.d406GL where Id406 = 902) total;
call saft.spD406_FillData(Id406 => 902, StartDate => '2024-02-01', EndDate => '2024-02-29', IdPersoana => 1, LogId => '{T3}');
do $$
begin
    if (select row(lines, sales, partners, total)::text from before_refill)
       <> (select row((select count(*) from saft.d406GL_JournalTransactionLine where Id406 = 902),
                      (select count(*) from saft.d406_SaleInvoiceDetail where Id406 = 902),
                      (select count(*) from saft.d406_Parteneri where Id406 = 902),
                      (select TotalDebit from saft.d406GL where Id406 = 902))::text) then
        raise exception 'refilling changed the declaration';
    end if;
end $$;

-- Export chunks: count / 1000 chunks of near-equal size in ledger order, every line once.
do $$
declare
    v_chunks bigint;
    v_rows bigint;
begin
    select ChunkNr into v_chunks from saft.fnD406_GLXMLPrepare(902);
    select count(*) into v_rows from saft.d406GL_XML where Id406 = 902;
    if v_rows <> (select count(*) from saft.d406GL_JournalTransactionLine where Id406 = 902) then
        raise exception 'work table holds % rows', v_rows;
    end if;
    if v_chunks <> greatest(v_rows / 1000, 1) then raise exception '% chunks for % rows', v_chunks, v_rows; end if;
    if (select max(c) - min(c) from (select count(*) c from saft.d406GL_XML where Id406 = 902 group by Chunk) x) > 1 then
        raise exception 'chunks differ in size by more than one row';
    end if;
    if exists (select 1 from (select Chunk, lag(Chunk) over (order by IdJournalTransaction, IdJournalTransactionLine) prev
                              from saft.d406GL_XML where Id406 = 902) x where Chunk < prev) then
        raise exception 'chunks are not in ledger order';
    end if;
    if exists (select 1 from saft.d406GL_XML x join saft.d406GL_JournalTransaction jt using (IdJournalTransaction)
               where x.Id406 = 902 and jt.IdClient is not null and x.CustomerID is null) then
        raise exception 'a customer transaction has no customer identifier in the export';
    end if;
end $$;

-- A line's analysis row goes into the export's work rows with it; other lines have none.
do $$
declare
    v_line bigint := (select min(IdJournalTransactionLine) from saft.d406GL_JournalTransactionLine where Id406 = 902);
begin
    insert into saft.d406GL_JournalTransactionLineAnalysisType (Id406, IdJournalTransactionLine, AnalysisType, AnalysisID)
    values (902, v_line, 'CC', 'Centru & <cost> ș');
    perform saft.fnD406_GLXMLPrepare(902);
    if (select count(*) from saft.d406GL_XML where Id406 = 902)
       <> (select count(*) from saft.d406GL_JournalTransactionLine where Id406 = 902) then
        raise exception 'an analysis row changed the number of work rows';
    end if;
    if (select AnalysisID from saft.d406GL_XML where Id406 = 902 and IdJournalTransactionLine = v_line)
       is distinct from 'Centru & <cost> ș'
       or exists (select 1 from saft.d406GL_XML where Id406 = 902 and IdJournalTransactionLine <> v_line
                  and AnalysisType is not null) then
        raise exception 'the work rows do not carry the line''s analysis';
    end if;
    delete from saft.d406GL_JournalTransactionLineAnalysisType where Id406 = 902;
end $$;

-- The tax table's ledger sums, kept with the work rows, equal the lines' sums, and follow an edit
-- of a line's tax amount. A crash empties work rows, their state and the sums together.
do $$
declare
    v_diff bigint;
begin
    select count(*) into v_diff
    from (select TaxType, TaxCode, coalesce(sum(Amount), 0) s from saft.d406GL_JournalTransactionLineTaxInformation
          where Id406 = 902 and TaxType <> '' and TaxCode <> '' group by 1, 2) l
    left join saft.fnD406_TaxTable(902) t on t.TaxType = l.TaxType and t.TaxCode = l.TaxCode
    where t.FlatTaxRate_Amount is distinct from l.s;
    if v_diff <> 0 or not exists (select 1 from saft.d406GL_XMLTaxTotals where Id406 = 902) then
        raise exception 'tax table sums differ from the lines in % rows', v_diff;
    end if;
    update saft.d406GL_JournalTransactionLineTaxInformation set Amount = Amount + 1000
    where IdJournalTransactionLineTaxInformation = (select min(IdJournalTransactionLineTaxInformation)
                                                    from saft.d406GL_JournalTransactionLineTaxInformation where Id406 = 902);
    select count(*) into v_diff
    from (select TaxType, TaxCode, coalesce(sum(Amount), 0) s from saft.d406GL_JournalTransactionLineTaxInformation
          where Id406 = 902 and TaxType <> '' and TaxCode <> '' group by 1, 2) l
    left join saft.fnD406_TaxTable(902) t on t.TaxType = l.TaxType and t.TaxCode = l.TaxCode
    where t.FlatTaxRate_Amount is distinct from l.s;
    if v_diff <> 0 then raise exception 'tax table kept the sums from before an edit (% rows differ)', v_diff; end if;
    if (select count(distinct relpersistence) from pg_class
        where oid in ('saft.d406GL_XML'::regclass, 'saft.d406GL_XMLState'::regclass, 'saft.d406GL_XMLTaxTotals'::regclass)) <> 1 then
        raise exception 'work rows, their state and the tax sums must survive a crash alike';
    end if;
end $$;

-- An empty declaration gives no chunk.
insert into saft.d406 (Id406, DataStart, DataEnd, State) values (903, '2025-06-01', '2025-06-30', 0);
call saft.spD406_FillData(Id406 => 903, StartDate => '2025-06-01', EndDate => '2025-06-30', IdPersoana => 1, LogId => '{T4}');
do $$
begin
    if (select ChunkNr from saft.fnD406_GLXMLPrepare(903)) is not null then
        raise exception 'an empty ledger must give no chunk';
    end if;
end $$;

-- The generator is deterministic for a seed, and another seed gives other data.
create temporary table digest1 as
select md5(string_agg(id_linie || cont_debit || cont_credit || suma, ',' order by id_linie)) d from erp.nota_contabila_linie;
call erp.spGenerateCompany(Seed => 7, StartDate => date '2024-01-01', Months => 3, LinesPerMonth => 2000);
create temporary table digest2 as
select md5(string_agg(id_linie || cont_debit || cont_credit || suma, ',' order by id_linie)) d from erp.nota_contabila_linie;
call erp.spGenerateCompany(Seed => 8, StartDate => date '2024-01-01', Months => 3, LinesPerMonth => 2000);
do $$
begin
    if (select d from digest1) <> (select d from digest2) then raise exception 'same seed, other data'; end if;
    if (select d from digest1) = (select md5(string_agg(id_linie || cont_debit || cont_credit || suma, ',' order by id_linie))
                                  from erp.nota_contabila_linie) then
        raise exception 'another seed gave the same data';
    end if;
end $$;
