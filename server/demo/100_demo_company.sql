-- Demo company: the year 2024 of a small distributor, about 3000 ledger lines a month.
call erp.spGenerateCompany(Seed => 406, StartDate => date '2024-01-01', Months => 12, LinesPerMonth => 3000);
