-- Applied again whenever it changes: every statement here can run twice.
-- Demo company: the year 2024 of a small distributor, about 3000 ledger lines a month.
-- Generated once: the generator replaces the books.
do $$
begin
    if not exists (select 1 from erp.document) then
        call erp.spGenerateCompany(Seed => 406, StartDate => date '2024-01-01', Months => 12, LinesPerMonth => 3000);
    end if;
end $$;

-- The company's header above exported and printed reports.
insert into _Initializari (Nume, Valoare)
select 'Antet', left(f.nume || ', CUI ' || f.cui || ', ' || f.localitate, 300) from erp.firma f order by f.id_firma limit 1
on conflict (Nume) do nothing;
