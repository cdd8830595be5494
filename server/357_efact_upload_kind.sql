-- Applied again whenever it changes (columns "if not exists").
-- How an invoice is filed: self-billing (issued by the buyer on the supplier's behalf) or by an
-- enforcement body for the debtor. The exchange adds autofactura=DA / executare=DA to its upload;
-- a Romanian buyer identified by a personal numeric code (13 digits) goes to uploadb2c.
alter table _eFact_Invoice add column if not exists Autofactura boolean not null default false;
alter table _eFact_Invoice add column if not exists Executare boolean not null default false;
