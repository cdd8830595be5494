-- Books as companies keep them and the generated company does not: each change made to the
-- generated books below is one case, checked on the declarations of July and August 2025 (the
-- VAT rates changed on 1 August).
call erp.spGenerateCompany(Seed => 5, StartDate => date '2025-07-01', Months => 2, LinesPerMonth => 1500);

create temporary table planted as
select (select min(s.id_partener) from erp.sold_initial s where s.cont = '4111') as customer,
       (select min(d.id_document) from erp.document d where d.tip = 'FV' and d.data < '2025-08-01') as invoice,
       (select min(n.id_nota) from erp.nota_contabila n where n.explicatie = 'Stat de salarii' and n.data < '2025-08-01') as payroll,
       (select min(n.id_nota) from erp.nota_contabila n where n.explicatie = 'Amortizare lunara' and n.data < '2025-08-01') as depreciation,
       900000001::bigint as refund;

-- A customer who also owes on 418 (invoices to be issued), balanced through retained earnings.
insert into erp.cont (simbol, denumire, tip, analitic, is_client, is_furnizor, data_creare)
values ('418', 'Clienti - facturi de intocmit', 'A', true, true, false, date '2006-03-14');
insert into erp.sold_initial (id_sold, data, cont, id_partener, debit, credit)
select max(id_sold) + k, date '2025-07-01', c, p, d, cr
from erp.sold_initial,
     (values (1, '418', (select customer from planted), 250.00, 0.00), (2, '1171', null, 0.00, 250.00)) v(k, c, p, d, cr)
group by k, c, p, d, cr;
-- A sale invoice booked on 418 rather than 4111.
update erp.nota_contabila_linie set cont_debit = '418'
where id_nota = (select invoice from planted) and cont_debit = '4111';
-- A refund paid back to that customer: a payment, booked on his customer account.
insert into erp.nota_contabila (id_nota, numar, data, jurnal, explicatie, id_partener, id_document_financiar, id_spatiu,
                                operator, data_inregistrare)
select refund, 'R1', date '2025-07-20', 'BA', 'Restituire avans client', customer, refund, 1, 'ADMIN', date '2025-07-20'
from planted;
insert into erp.nota_contabila_linie (id_linie, id_nota, nr_linie, cont_debit, cont_credit, suma, moneda, suma_valuta, curs,
                                      explicatie, id_partener)
select refund * 100 + 1, refund, 1, '4111', '5121.01', 120.00, 'RON', 120.00, 1, 'Restituire avans', customer from planted;
insert into erp.document_financiar (id_document_financiar, id_spatiu, tip, mod_plata, numar, data, id_partener, moneda, curs,
                                    suma, suma_valuta, cont_trezorerie, id_nota, operator)
select refund, 1, 'PLA', 'BANCA', 'OP-R1', date '2025-07-20', customer, 'RON', 1, 120.00, 120.00, '5121.01', refund, 'ADMIN'
from planted;
-- Ledger lines without text: one whose note has some, and a note without any.
update erp.nota_contabila_linie set explicatie = null where id_nota = (select payroll from planted) and nr_linie = 1;
update erp.nota_contabila set explicatie = null where id_nota = (select depreciation from planted);
update erp.nota_contabila_linie set explicatie = '  ' where id_nota = (select depreciation from planted);

insert into saft.d406 (Id406, DataStart, DataEnd, State) values
    (1, '2025-07-01', '2025-07-31', 0), (2, '2025-08-01', '2025-08-31', 0);
call saft.spD406_FillData_Header(1);
call saft.spD406_FillData_Header(2);
-- Bank fees mapped to a deductible VAT code: the tax table fills their rate from the mapping.
update saft.d406_ERP_AccountChart set TaxType = '300', TaxCode = '301101' where Symbol = '627';
call saft.spD406_FillData(Id406 => 1, StartDate => '2025-07-01', EndDate => '2025-07-31', IdPersoana => 1, LogId => '{B1}');
call saft.spD406_FillData(Id406 => 2, StartDate => '2025-08-01', EndDate => '2025-08-31', IdPersoana => 1, LogId => '{B2}');
call saft.spD406_Validation(1);

do $$
declare
    c integer := (select p.IdPartener from saft.d406_Parteneri p, planted
                  where p.Id406 = 1 and p.isSelf = 0 and p.IdERP = planted.customer::text);
    r record;
begin
    for r in select * from (values
        -- a partner on two customer accounts is one customer, with both balances
        ('customer rows', (select count(*)::text from saft.d406m_Partners where Id406 = 1 and IdPartener = c and IsSupplier = 0), '1'),
        ('customer balance', (select (ClosingDebitBalance - (select coalesce(sum(s.debit - s.credit), 0) from erp.sold_initial s, planted
                                                                where s.id_partener = planted.customer))::text
                              from saft.d406m_Partners where Id406 = 1 and IdPartener = c and IsSupplier = 0),
         (select (coalesce(sum(case when l.cont_debit in ('4111', '418') then l.suma else 0 end), 0)
                  - coalesce(sum(case when l.cont_credit in ('4111', '418') then l.suma else 0 end), 0))::text
          from erp.nota_contabila n join erp.nota_contabila_linie l using (id_nota), planted
          where n.data <= '2025-07-31' and l.id_partener = planted.customer)),
        -- the refund names the customer as a customer, on his account
        ('refund customer', (select Line_CustomerID from saft.d406_PaymentDetail, planted where Id406 = 1 and IdDocumentFinanciar = refund), c::text),
        ('refund supplier', (select coalesce(Line_SupplierID, '-') from saft.d406_PaymentDetail, planted where Id406 = 1 and IdDocumentFinanciar = refund), '-'),
        ('refund account', (select Line_AccountID from saft.d406_PaymentDetail, planted where Id406 = 1 and IdDocumentFinanciar = refund), '4111'),
        ('refund entry', (select coalesce(IdClient::text, '-') || '/' || coalesce(IdFurnizor::text, '-')
                          from saft.d406GL_JournalTransaction, planted where Id406 = 1 and IdERP = refund), c::text || '/-'),
        -- an invoice's account is the one its note books
        ('invoice account', (select string_agg(distinct AccountID, ',') from saft.d406_SaleInvoiceDetail, planted
                             where Id406 = 1 and IdDocument = invoice), '418'),
        ('other invoices', (select string_agg(distinct AccountID, ',') from saft.d406_SaleInvoiceDetail, planted
                            where Id406 = 1 and IdDocument <> invoice), '4111'),
        ('purchase invoices', (select string_agg(distinct AccountID, ',') from saft.d406_PurchaseInvoiceDetail where Id406 = 1), '401'),
        -- a line without text takes its note's; with neither, the validation names note and line
        ('line of a note with text', (select l.Description from saft.d406GL_JournalTransactionLine l
                                      join saft.d406GL_JournalTransaction t using (IdJournalTransaction), planted
                                      where t.Id406 = 1 and t.IdERP = payroll and l.RecordID = '1'), 'Stat de salarii'),
        ('line error', (select string_agg(distinct l.Error, '|') from saft.d406GL_JournalTransactionLine l
                        join saft.d406GL_JournalTransaction t using (IdJournalTransaction), planted
                        where t.Id406 = 1 and t.IdERP = depreciation), 'Linie fara descriere (nota NC%'),
        ('header: lines', (select Error from saft.d406_Header where Id406 = 1), '%Linii fara descriere (nota NC%'),
        -- reverse charge and mapped codes at the rate of the day
        ('reverse charge July', (select string_agg(distinct TaxInfo_TaxPercentage::int::text, ',') from saft.d406_PurchaseInvoiceDetail
                                 where Id406 = 1 and TaxInfo_TaxCode = '300101'), '19'),
        ('reverse charge August', (select string_agg(distinct TaxInfo_TaxPercentage::int::text, ',') from saft.d406_PurchaseInvoiceDetail
                                   where Id406 = 2 and TaxInfo_TaxCode = '300101'), '21'),
        ('reverse charge amount', (select count(*)::text from saft.d406_PurchaseInvoiceDetail where Id406 = 2 and TaxInfo_TaxCode = '300101'
                                   and TaxInfo_TaxAmount_Amount <> round(InvoiceLineAmount_Amount * 0.21, 2)), '0'),
        ('mapped code July', (select string_agg(distinct t.TaxPercentage::int::text, ',') from saft.d406GL_JournalTransactionLineTaxInformation t
                              where t.Id406 = 1 and t.TaxCode = '301101'), '19'),
        ('mapped code August', (select string_agg(distinct t.TaxPercentage::int::text, ',') from saft.d406GL_JournalTransactionLineTaxInformation t
                                where t.Id406 = 2 and t.TaxCode = '301101'), '21'),
        -- the generated books follow the rates of each side of the date
        ('sale rates July', (select string_agg(distinct l.cota_tva::int::text, ',' order by l.cota_tva::int::text)
                             from erp.document d join erp.document_linie l using (id_document)
                             where d.tip = 'FV' and d.data < '2025-08-01' and l.cota_tva > 0), '19,5,9'),
        ('sale rates August', (select string_agg(distinct l.cota_tva::int::text, ',' order by l.cota_tva::int::text)
                               from erp.document d join erp.document_linie l using (id_document)
                               where d.tip = 'FV' and d.data >= '2025-08-01' and l.cota_tva > 0), '11,21')
    ) x(what, got, expected) loop
        if r.got is null or r.got not like r.expected then
            raise exception '%: expected "%", got "%"', r.what, r.expected, r.got;
        end if;
    end loop;
end $$;

-- Two customers under one identifier would be listed twice: the validation says so.
with two as (select pp.IdPartener, pp.RegistrationNumber, row_number() over (order by pp.IdPartener) as k
             from saft.d406m_Partners m join saft.d406_Parteneri pp using (IdPartener)
             where m.Id406 = 1 and m.IsSupplier = 0 and pp.IdPartnerType = 1 order by k limit 2)
update saft.d406_Parteneri p set RegistrationNumber = (select RegistrationNumber from two where k = 1)
where p.IdPartener = (select IdPartener from two where k = 2);
call saft.spD406_Validation(1);
do $$
begin
    if coalesce(strpos((select Error from saft.d406_Header where Id406 = 1), 'Clienti sau furnizori listati de mai multe ori: 2'), 0) = 0 then
        raise exception 'duplicate customers not reported: %', (select Error from saft.d406_Header where Id406 = 1);
    end if;
    if (select count(*) from saft.d406m_Partners where Id406 = 1 and Error like 'Client listat de mai multe ori cu codul 00%') <> 2 then
        raise exception 'the two customers must carry the error';
    end if;
end $$;
