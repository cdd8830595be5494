-- Demo company: the year 2024 of a small distributor, about 3000 ledger lines a month.
call erp.spGenerateCompany(Seed => 406, StartDate => date '2024-01-01', Months => 12, LinesPerMonth => 3000);

-- The company's header above exported and printed reports.
insert into _Initializari (Nume, Valoare)
select 'Antet', left(f.nume || ', CUI ' || f.cui || ', ' || f.localitate, 300) from erp.firma f order by f.id_firma limit 1
on conflict (Nume) do nothing;
