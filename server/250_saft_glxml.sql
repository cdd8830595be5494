-- Preparation of the ledger for the XML export: stores the partners' file identifiers, then
-- rebuilds the work table saft.d406GL_XML with the declaration's ledger lines cut, in
-- transaction and line order, into chunks of about 1000 lines (at least one chunk; earlier
-- chunks take the extra lines). Returns the number of chunks, NULL for an empty ledger.
-- The index is rebuilt after the load, so one chunk is read through it in its own time.
-- The table is rebuilt by every export, so it need not survive a crash: no write-ahead log.
alter table saft.d406GL_XML set unlogged;

create or replace function saft.fnD406_GLXMLPrepare(Id406 integer)
returns table (ChunkNr bigint)
language plpgsql as
$$
#variable_conflict use_column
declare
    v_id406 integer := Id406;
    v_nr bigint;
begin
    call saft.spD406_SetPartnerIds(v_id406);

    -- Fresh statistics: right after a fill the planner would otherwise take the million lines
    -- for a handful and nest its loops.
    analyze saft.d406GL_JournalTransaction, saft.d406GL_JournalTransactionLine, saft.d406m_GeneralLedgerAccounts,
            saft.d406GL_JournalTransactionLineTaxInformation, saft.d406GL_JournalTransactionLineAnalysisType,
            saft.d406_Parteneri;

    truncate saft.d406GL_XML;
    drop index if exists saft.d406gl_xml_chunk;

    -- The number of chunks only needs the number of lines, not the whole join.
    select count(*) into v_nr from saft.d406GL_JournalTransactionLine jtr where jtr.Id406 = v_id406;
    v_nr := greatest(v_nr / 1000, 1);

    insert into saft.d406GL_XML
    select ntile(v_nr::integer) over (order by jt.IdJournalTransaction, jtr.IdJournalTransactionLine),
           jt.IdJournal, jt.IdJournalTransaction, jt.TransactionID, jt.Period, jt.PeriodYear, jt.TransactionDate,
           jt.SourceID, jt.TransactionType, jt.Description, jt.BatchID, jt.SystemEntryDate, jt.GLPostingDate,
           left(c.RegNumberXML, 35), c.Name, left(f.RegNumberXML, 35), f.Name, jt.SystemID,
           jtr.IdJournalTransactionLine, jtr.RecordID, jtr.Id406M_GeneralLedgerAccounts, jtr.Amount, jtr.CurrencyCode,
           jtr.CurrencyAmount, jtr.ExchangeRate, jtr.Description, jtr.IsDebit, jtr.SourceDocumentID, ac.AccountID,
           tx.Id406, tx.IdJournalTransactionLineTaxInformation, tx.TaxType, tx.TaxCode, tx.TaxPercentage, tx.TaxBase,
           tx.TaxBaseDescription, tx.TaxExemptionReason, tx.TaxDeclarationPeriod, tx.Amount, tx.CurrencyCode,
           tx.CurrencyAmount, tx.ExchangeRate,
           a.IdJournalTransactionLineAnalysisType, a.AnalysisType, a.AnalysisTypeDescription, a.AnalysisID,
           a.AnalysisIDDescription, a.Error
    from saft.d406GL_JournalTransaction jt
    join saft.d406GL_JournalTransactionLine jtr on jtr.IdJournalTransaction = jt.IdJournalTransaction and jtr.Id406 = jt.Id406
    join saft.d406m_GeneralLedgerAccounts ac on ac.Id406M_GeneralLedgerAccounts = jtr.Id406M_GeneralLedgerAccounts
         and ac.Id406 = jt.Id406
    join saft.d406GL_JournalTransactionLineTaxInformation tx on tx.IdJournalTransactionLine = jtr.IdJournalTransactionLine
         and tx.Id406 = jt.Id406
    left join saft.d406GL_JournalTransactionLineAnalysisType a on a.IdJournalTransactionLine = jtr.IdJournalTransactionLine
         and a.Id406 = jt.Id406
    left join saft.d406_Parteneri c on c.IdPartener = jt.IdClient and c.Id406 = jt.Id406
    left join saft.d406_Parteneri f on f.IdPartener = jt.IdFurnizor and f.Id406 = jt.Id406
    where jt.Id406 = v_id406
    order by jt.IdJournalTransaction, jtr.IdJournalTransactionLine;

    create index d406gl_xml_chunk on saft.d406GL_XML (Chunk, IdJournalTransaction, IdJournalTransactionLine);
    analyze saft.d406GL_XML;

    return query select max(x.Chunk) from saft.d406GL_XML x;
end
$$;
