-- The validation reports each kind of fault on the row it concerns and sums it up in the header.
call erp.spGenerateCompany(Seed => 11, StartDate => date '2024-01-01', Months => 1, LinesPerMonth => 1500);
insert into saft.d406 (Id406, DataStart, DataEnd, State) values (1, '2024-01-01', '2024-01-31', 0);
call saft.spD406_FillData_Header(1);
call saft.spD406_FillData(Id406 => 1, StartDate => '2024-01-01', EndDate => '2024-01-31', IdPersoana => 1, LogId => '{V}');
call saft.spD406_Validation(1);

do $$
begin
    if (select Error from saft.d406_Header where Id406 = 1) is not null then
        raise exception 'a generated company must validate clean: %', (select Error from saft.d406_Header where Id406 = 1);
    end if;
end $$;

-- Partner identifier rule, one case per row: type, number, country, expected shown, expected in the file.
do $$
declare
    r record;
begin
    for r in select * from (values
        (1, 'RO 1 2 3 4 5 6', 'RO', '00123456', '00123456'),
        (1, 'ro18547290', 'RO', '0018547290', '0018547290'),
        (2, 'DE123', 'DE', '01DE123', '01DE123'),
        (2, '123', 'DE', '01DE123', '01DE123'),
        (3, '98 76', 'US', '02US9876', '02US9876'),
        (4, '1850101400011', 'RO', '031850101400011', '031850101400011'),
        (5, 'AB-12.3', 'RO', '04AB123', '04AB123'),
        (5, '?-.', 'RO', null, '0477'),
        (5, null, 'RO', null, '0477'),
        (6, 'X-1', 'HU', '05HUX1', '05HUX1'),
        (7, '55!', null, '0655', '0655'),
        (9, '123', 'RO', null, null)
    ) c(tip, nr, tara, shown, infile) loop
        if saft.fnD406_PartnerId(r.tip, r.nr, r.tara, 77, false) is distinct from r.shown
           or saft.fnD406_PartnerId(r.tip, r.nr, r.tara, 77, true) is distinct from r.infile then
            raise exception 'partner id of type % number %: got % / %', r.tip, r.nr,
                saft.fnD406_PartnerId(r.tip, r.nr, r.tara, 77, false), saft.fnD406_PartnerId(r.tip, r.nr, r.tara, 77, true);
        end if;
    end loop;
end $$;

-- Faults planted in the data: an unmapped account, a partner without identifier, a partner
-- without address, a bad company IBAN, an unbalanced line; a type-5 partner without number is
-- no fault (the file uses its key).
update saft.d406_ERP_AccountChart set SymbolD406 = null where id406 = 1 and Symbol = '6022';
call saft.spD406_FillData(Id406 => 1, StartDate => '2024-01-01', EndDate => '2024-01-31', IdPersoana => 1, LogId => '{V2}');
create temporary table planted as
select (select min(IdPartener) from saft.d406_Parteneri where Id406 = 1 and isSelf = 0 and IdPartnerType = 1) as no_id,
       (select max(IdPartener) from saft.d406_Parteneri where Id406 = 1 and isSelf = 0 and IdPartnerType = 1) as no_addr,
       (select min(IdPartener) from saft.d406_Parteneri where Id406 = 1 and isSelf = 0 and IdPartnerType = 4) as type5,
       (select min(IdJournalTransactionLine) from saft.d406GL_JournalTransactionLine where Id406 = 1) as line,
       (select min(IdContBanca) from saft.d406_BankAccount b join saft.d406_Parteneri p using (IdPartener)
        where p.Id406 = 1 and p.isSelf = 1) as iban;
update saft.d406_Parteneri set RegistrationNumber = ' ' where IdPartener = (select no_id from planted);
delete from saft.d406_Adrese where IdPartener = (select no_addr from planted);
update saft.d406_Parteneri set IdPartnerType = 5, RegistrationNumber = '-' where IdPartener = (select type5 from planted);
update saft.d406_BankAccount set IBANNumber = 'RO00RNCB0082044183510001' where IdContBanca = (select iban from planted);
update saft.d406GL_JournalTransactionLine set Amount = Amount + 1 where IdJournalTransactionLine = (select line from planted);
call saft.spD406_Validation(1);

do $$
declare
    h text := (select Error from saft.d406_Header where Id406 = 1);
    r record;
begin
    for r in select * from (values
        ('account', (select string_agg(Error, '|') from saft.d406m_GeneralLedgerAccounts where Id406 = 1 and SymbolERP = '6022'), 'nemapat'),
        ('no id', (select Error from saft.d406_Parteneri where IdPartener = (select no_id from planted)), 'fara cod de identificare'),
        ('no address', (select Error from saft.d406_Parteneri where IdPartener = (select no_addr from planted)), 'fara adresa'),
        ('iban', (select Error from saft.d406_BankAccount where IdContBanca = (select iban from planted)), 'IBAN invalid'),
        ('transaction', (select jt.Error from saft.d406GL_JournalTransaction jt join saft.d406GL_JournalTransactionLine l
                         using (IdJournalTransaction) where l.IdJournalTransactionLine = (select line from planted)), 'dezechilibrata'),
        ('account movement', (select a.Error from saft.d406m_GeneralLedgerAccounts a join saft.d406GL_JournalTransactionLine l
                              using (Id406M_GeneralLedgerAccounts) where l.IdJournalTransactionLine = (select line from planted)), 'rulaj'),
        ('purchase line', (select string_agg(distinct Error, '|') from saft.d406_PurchaseInvoiceDetail where Id406 = 1), 'Cont nemapat'),
        ('header: accounts', h, 'Conturi nemapate'),
        ('header: partners', h, 'Parteneri cu erori (cod, tip, nume sau adresa): 2'),
        ('header: iban', h, 'IBAN invalid: 1')
    ) c(what, got, expected) loop
        if coalesce(strpos(r.got, r.expected), 0) = 0 then
            raise exception '%: expected "%" in "%"', r.what, r.expected, r.got;
        end if;
    end loop;
    if (select Error from saft.d406_Parteneri where IdPartener = (select type5 from planted)) is not null then
        raise exception 'a type-5 partner without number was reported';
    end if;
    if (select RegNumberXML from saft.d406_Parteneri where IdPartener = (select type5 from planted))
       <> '04' || (select type5 from planted)::text then
        raise exception 'the file identifier of a type-5 partner without number must fall back to its key';
    end if;
end $$;

-- Once the faults are gone the errors are cleared again.
update saft.d406_ERP_AccountChart set SymbolD406 = '6022' where id406 = 1 and Symbol = '6022';
call saft.spD406_FillData_Header(1);
call saft.spD406_FillData(Id406 => 1, StartDate => '2024-01-01', EndDate => '2024-01-31', IdPersoana => 1, LogId => '{V3}');
update saft.d406_Parteneri p set RegistrationNumber = e.cod_fiscal
from erp.partener e where p.Id406 = 1 and p.IdERP = e.id_partener::text and p.IdPartener = (select no_id from planted);
insert into saft.d406_Adrese (Id406, IdPartener, StreetName, City, CountryCode, Region, IdTipAdresa)
values (1, (select no_addr from planted), 'Str. Noua 1', 'Necompletat', 'RO', 'RO-B', 1);
call saft.spD406_Validation(1);
do $$
begin
    if (select Error from saft.d406_Header where Id406 = 1) is not null then
        raise exception 'errors left after the faults were fixed: %', (select Error from saft.d406_Header where Id406 = 1);
    end if;
end $$;

-- Procedures refuse a declaration that does not exist.
do $$
begin
    begin
        call saft.spD406_Validation(424242);
        raise exception 'no error for a missing declaration';
    exception when raise_exception then
        if sqlerrm not like 'Eroare:%' then raise; end if;
    end;
end $$;

-- Entries of invoices or of receipts and payments whose documents were never brought in.
do $$
declare
    r record;
begin
    for r in select * from (values
        ('invoices', 'delete from saft.d406_SaleInvoiceDetail where Id406 = 1; delete from saft.d406_PurchaseInvoiceDetail where Id406 = 1',
         'Facturile nu au fost aduse'),
        ('payments', 'delete from saft.d406_PaymentDetailTaxInformation where Id406 = 1; delete from saft.d406_PaymentDetail where Id406 = 1',
         'Platile nu au fost aduse')
    ) c(what, forget, expected) loop
        execute r.forget;
        call saft.spD406_Validation(1);
        if coalesce(strpos((select Error from saft.d406_Header where Id406 = 1), r.expected), 0) = 0 then
            raise exception '%: expected "%" in "%"', r.what, r.expected, (select Error from saft.d406_Header where Id406 = 1);
        end if;
    end loop;
end $$;
