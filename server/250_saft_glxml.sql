-- Applied again whenever it changes: every statement here can run twice.
-- Preparation of the ledger for the XML export. The work table saft.d406GL_XML holds, per
-- declaration, its ledger lines cut in transaction and line order into chunks of about 1000 lines
-- (at least one chunk; earlier chunks take the extra lines). The rows are built when the ledger is
-- filled and kept until the ledger data changes: triggers on the tables they come from forget the
-- declaration's saft.d406GL_XMLState row, and the next export builds them again.
-- The rows can always be rebuilt, so they need not survive a crash: no write-ahead log.
-- The state and the tax sums go with them: a crash empties all three together, so a state row
-- never vouches for work rows the crash took.
alter table saft.d406GL_XML set unlogged;
alter table saft.d406GL_XMLState set unlogged;
alter table saft.d406GL_XMLTaxTotals set unlogged;
-- Work rows built by an earlier version carry no tax sums: build them again on the next export.
delete from saft.d406GL_XMLState s
where not exists (select 1 from saft.d406GL_XMLTaxTotals t where t.Id406 = s.Id406);

-- Builds the work rows of one declaration; answers the number of chunks, NULL for an empty ledger.
create or replace function saft.fnD406_GLXMLBuild(Id406 integer)
returns bigint
language plpgsql
-- the ledger's sort of a million lines stays in memory instead of spilling to disk
set work_mem = '256MB'
as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_nr bigint;
    v_size bigint;
    v_extra bigint;
    v_big bigint;
    v_rows bigint;
    v_analysis boolean;
begin
    -- Two builds of one declaration at once would both delete and both insert.
    perform pg_advisory_xact_lock(saft.fnD406_LockKey() + 1, v_id406);
    delete from saft.d406GL_XMLState s where s.Id406 = v_id406;
    delete from saft.d406GL_XML x where x.Id406 = v_id406;
    delete from saft.d406GL_XMLTaxTotals t where t.Id406 = v_id406;

    -- The number of chunks only needs the number of lines, not the whole join. The first
    -- (lines mod chunks) chunks take one line more, as ntile() cuts them; a line's chunk is worked
    -- out from its rank, since ntile() would first hold the whole ledger to count it.
    select count(*) into v_rows from saft.d406GL_JournalTransactionLine jtr where jtr.Id406 = v_id406;
    v_nr := greatest(v_rows / 1000, 1);
    v_size := greatest(v_rows / v_nr, 1);
    v_extra := v_rows % v_nr;
    v_big := v_extra * (v_size + 1);

    -- Most ledgers have no analysis rows: the join is then planned away, not tried for every line.
    v_analysis := exists (select 1 from saft.d406GL_JournalTransactionLineAnalysisType a where a.Id406 = v_id406);

    insert into saft.d406GL_XML
    select case when r.rn <= v_big then (r.rn - 1) / (v_size + 1) + 1
                else v_extra + (r.rn - 1 - v_big) / v_size + 1 end,
           r.IdJournal, r.IdJournalTransaction, r.TransactionID, r.Period, r.PeriodYear, r.TransactionDate,
           r.SourceID, r.TransactionType, r.Description, r.BatchID, r.SystemEntryDate, r.GLPostingDate,
           r.CustomerID, r.Customer, r.SupplierID, r.Supplier, r.SystemID,
           r.IdJournalTransactionLine, r.RecordID, r.Id406M_GeneralLedgerAccounts, r.Amount, r.CurrencyCode,
           r.CurrencyAmount, r.ExchangeRate, r.TransactionLine_Description, r.IsDebit, r.SourceDocumentID, r.AccountID,
           r.Id406, r.IdJournalTransactionLineTaxInformation, r.TaxType, r.TaxCode, r.TaxPercentage, r.TaxBase,
           r.TaxBaseDescription, r.TaxExemptionReason, r.TaxDeclarationPeriod, r.TaxInfo_Amount, r.TaxInfo_CurrencyCode,
           r.TaxInfo_CurrencyAmount, r.TaxInfo_ExchangeRate,
           r.IdJournalTransactionLineAnalysisType, r.AnalysisType, r.AnalysisTypeDescription, r.AnalysisID,
           r.AnalysisIDDescription, r.Error
    from (
    select row_number() over (order by jt.IdJournalTransaction, jtr.IdJournalTransactionLine) as rn,
           jt.IdJournal, jt.IdJournalTransaction, jt.TransactionID, jt.Period, jt.PeriodYear, jt.TransactionDate,
           jt.SourceID, jt.TransactionType, jt.Description, jt.BatchID, jt.SystemEntryDate, jt.GLPostingDate,
           left(c.RegNumberXML, 35) as CustomerID, c.Name as Customer, left(f.RegNumberXML, 35) as SupplierID,
           f.Name as Supplier, jt.SystemID,
           jtr.IdJournalTransactionLine, jtr.RecordID, jtr.Id406M_GeneralLedgerAccounts, jtr.Amount, jtr.CurrencyCode,
           jtr.CurrencyAmount, jtr.ExchangeRate, jtr.Description as TransactionLine_Description, jtr.IsDebit,
           jtr.SourceDocumentID, ac.AccountID,
           tx.Id406, tx.IdJournalTransactionLineTaxInformation, tx.TaxType, tx.TaxCode, tx.TaxPercentage, tx.TaxBase,
           tx.TaxBaseDescription, tx.TaxExemptionReason, tx.TaxDeclarationPeriod, tx.Amount as TaxInfo_Amount,
           tx.CurrencyCode as TaxInfo_CurrencyCode, tx.CurrencyAmount as TaxInfo_CurrencyAmount,
           tx.ExchangeRate as TaxInfo_ExchangeRate,
           a.IdJournalTransactionLineAnalysisType, a.AnalysisType, a.AnalysisTypeDescription, a.AnalysisID,
           a.AnalysisIDDescription, a.Error
    from saft.d406GL_JournalTransaction jt
    join saft.d406GL_JournalTransactionLine jtr on jtr.IdJournalTransaction = jt.IdJournalTransaction and jtr.Id406 = jt.Id406
    join saft.d406m_GeneralLedgerAccounts ac on ac.Id406M_GeneralLedgerAccounts = jtr.Id406M_GeneralLedgerAccounts
         and ac.Id406 = jt.Id406
    join saft.d406GL_JournalTransactionLineTaxInformation tx on tx.IdJournalTransactionLine = jtr.IdJournalTransactionLine
         and tx.Id406 = jt.Id406
    left join saft.d406GL_JournalTransactionLineAnalysisType a on a.IdJournalTransactionLine = jtr.IdJournalTransactionLine
         and a.Id406 = jt.Id406 and v_analysis
    left join saft.d406_Parteneri c on c.IdPartener = jt.IdClient and c.Id406 = jt.Id406
    left join saft.d406_Parteneri f on f.IdPartener = jt.IdFurnizor and f.Id406 = jt.Id406
    where jt.Id406 = v_id406
    ) r
    order by r.IdJournalTransaction, r.IdJournalTransactionLine;   -- the window's order: no second sort
    get diagnostics v_rows = row_count;
    -- the last chunk of what was written (a line without its tax row is left out)
    v_nr := case when v_rows <= v_big then (v_rows - 1) / (v_size + 1) + 1
                 else v_extra + (v_rows - 1 - v_big) / v_size + 1 end;

    insert into saft.d406GL_XMLTaxTotals (Id406, TaxType, TaxCode, Amount, CurrencyAmount)
    select v_id406, t.TaxType, t.TaxCode, sum(t.Amount), sum(t.CurrencyAmount)
    from saft.d406GL_JournalTransactionLineTaxInformation t
    where t.Id406 = v_id406 and coalesce(t.TaxType, '') <> '' and coalesce(t.TaxCode, '') <> ''
    group by t.TaxType, t.TaxCode;

    -- Statistics for the per-chunk read; other declarations' rows change them little.
    if v_rows > 10000 then
        perform public.fnAnalyze('saft.d406GL_XML');
    end if;

    insert into saft.d406GL_XMLState (Id406, ChunkNr) values (v_id406, case when v_rows > 0 then v_nr end);
    return case when v_rows > 0 then v_nr end;
end
$$;

-- The export's preparation: stores the partners' file identifiers, then answers the number of
-- chunks of the declaration's work rows, building them only when the ledger changed since.
create or replace function saft.fnD406_GLXMLPrepare(Id406 integer)
returns table (ChunkNr bigint)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
begin
    -- Changes nothing (and so keeps the work rows) unless a partner's data changed.
    call saft.spD406_SetPartnerIds(v_id406);
    if exists (select 1 from saft.d406GL_XMLState s where s.Id406 = v_id406) then
        return query select s.ChunkNr from saft.d406GL_XMLState s where s.Id406 = v_id406;
        return;
    end if;
    -- Fresh statistics: right after an edit the planner would otherwise take the million lines
    -- for a handful and nest its loops.
    -- Through the owner's routine: the program's role may not analyse the owner's tables.
    perform public.fnAnalyze('saft.d406GL_JournalTransaction', 'saft.d406GL_JournalTransactionLine',
                             'saft.d406m_GeneralLedgerAccounts', 'saft.d406GL_JournalTransactionLineTaxInformation',
                             'saft.d406GL_JournalTransactionLineAnalysisType', 'saft.d406_Parteneri');
    return query select saft.fnD406_GLXMLBuild(v_id406);
end
$$;

-- Builds the work rows when the ledger changed since they were built; for the end of a fill.
create or replace procedure saft.spD406_GLXMLEnsure(Id406 integer)
language plpgsql as
$$
begin
    if not exists (select 1 from saft.d406GL_XMLState s where s.Id406 = spD406_GLXMLEnsure.Id406) then
        perform saft.fnD406_GLXMLBuild(spD406_GLXMLEnsure.Id406);
    end if;
end
$$;

-- Forgets the work rows of every declaration whose rows a statement added or removed. The
-- transition tables are named new_rows and old_rows.
create or replace function saft.trD406_GLXMLStale()
returns trigger language plpgsql as
$$
begin
    if TG_OP = 'INSERT' then
        delete from saft.d406GL_XMLState s where s.Id406 in (select distinct n.Id406 from new_rows n);
    else
        delete from saft.d406GL_XMLState s where s.Id406 in (select distinct o.Id406 from old_rows o);
    end if;
    return null;
end
$$;

-- The same for a changed row, fired only by the columns the work rows are made of: the
-- validation's marks in Error leave the work rows as they are.
create or replace function saft.trD406_GLXMLStaleRow()
returns trigger language plpgsql as
$$
begin
    delete from saft.d406GL_XMLState s where s.Id406 in (old.Id406, new.Id406);
    return null;
end
$$;

do $$
declare
    t record;
begin
    for t in select * from (values
        ('d406GL_JournalTransaction', 'Id406, IdJournal, IdJournalTransaction, TransactionID, Period, PeriodYear, '
            'TransactionDate, SourceID, TransactionType, Description, BatchID, SystemEntryDate, GLPostingDate, IdClient, '
            'IdFurnizor, SystemID'),
        ('d406GL_JournalTransactionLine', 'Id406, IdJournalTransaction, IdJournalTransactionLine, RecordID, '
            'Id406M_GeneralLedgerAccounts, Amount, CurrencyCode, CurrencyAmount, ExchangeRate, Description, IsDebit, '
            'SourceDocumentID'),
        ('d406GL_JournalTransactionLineTaxInformation', 'Id406, IdJournalTransactionLine, '
            'IdJournalTransactionLineTaxInformation, TaxType, TaxCode, TaxPercentage, TaxBase, TaxBaseDescription, '
            'TaxExemptionReason, TaxDeclarationPeriod, Amount, CurrencyCode, CurrencyAmount, ExchangeRate'),
        ('d406GL_JournalTransactionLineAnalysisType', 'Id406, IdJournalTransactionLine, '
            'IdJournalTransactionLineAnalysisType, AnalysisType, AnalysisTypeDescription, AnalysisID, '
            'AnalysisIDDescription, Error'),
        ('d406m_GeneralLedgerAccounts', 'Id406, Id406M_GeneralLedgerAccounts, AccountID'),
        ('d406_Parteneri', 'Id406, IdPartener, RegNumberXML, Name')) x(tab, cols)
    loop
        execute format('create or replace trigger d406gl_xml_stale_ins after insert on saft.%s '
                       'referencing new table as new_rows for each statement execute function saft.trD406_GLXMLStale()', t.tab);
        execute format('create or replace trigger d406gl_xml_stale_del after delete on saft.%s '
                       'referencing old table as old_rows for each statement execute function saft.trD406_GLXMLStale()', t.tab);
        execute format('create or replace trigger d406gl_xml_stale_upd after update of %s on saft.%s '
                       'for each row execute function saft.trD406_GLXMLStaleRow()', t.cols, t.tab);
    end loop;
end $$;

-- A deleted declaration leaves no work rows behind.
create or replace function saft.trD406_GLXMLDrop()
returns trigger language plpgsql as
$$
begin
    delete from saft.d406GL_XMLState s where s.Id406 in (select o.Id406 from old_rows o);
    delete from saft.d406GL_XML x where x.Id406 in (select o.Id406 from old_rows o);
    delete from saft.d406GL_XMLTaxTotals t where t.Id406 in (select o.Id406 from old_rows o);
    return null;
end
$$;

create or replace trigger d406gl_xml_drop after delete on saft.d406 referencing old table as old_rows
    for each statement execute function saft.trD406_GLXMLDrop();
