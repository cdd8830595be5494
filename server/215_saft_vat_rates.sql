-- Applied again whenever it changes: every statement here can run twice.
-- VAT rates by the day they took effect, so books before and after a change of rate both come
-- out right. A rate kind is the standard rate or one of the reduced ones; a tax code of the
-- nomenclature names its kind (none: the code's own percentage, such as 0 for an exempt supply).
create table if not exists saft.d406_Dic_VatRate (
    RateKind      varchar(10) not null,
    ValidFrom     date not null,
    TaxPercentage numeric(9,4) not null,
    Description   varchar(200),
    primary key (RateKind, ValidFrom)
);

-- Law 227/2015 as amended; from 1 August 2025 (Law 141/2025) the standard rate is 21 % and both
-- reduced rates are 11 %.
insert into saft.d406_Dic_VatRate (RateKind, ValidFrom, TaxPercentage, Description) values
    ('S', date '2017-01-01', 19, 'Cota standard'),
    ('S', date '2025-08-01', 21, 'Cota standard'),
    ('R9', date '2016-01-01', 9, 'Cota redusa (9 %)'),
    ('R9', date '2025-08-01', 11, 'Cota redusa'),
    ('R5', date '2016-01-01', 5, 'Cota redusa (5 %)'),
    ('R5', date '2025-08-01', 11, 'Cota redusa')
on conflict do nothing;

alter table saft.d406_Dic_TaxCode add column if not exists RateKind varchar(10);
update saft.d406_Dic_TaxCode t set RateKind = k.kind
from (values ('310309', 'S'), ('300101', 'S'), ('301101', 'S'), ('310310', 'R9'), ('301102', 'R9'),
             ('310311', 'R5'), ('301103', 'R5')) k(code, kind)
where t.TaxCode = k.code and t.RateKind is null;

-- The rate of a kind on a day; NULL before the first one known.
create or replace function saft.fnD406_VatRate(p_kind text, p_day date)
returns numeric language sql stable parallel safe as
$$
    select r.TaxPercentage from saft.d406_Dic_VatRate r
    where r.RateKind = p_kind and r.ValidFrom <= p_day
    order by r.ValidFrom desc limit 1
$$;

-- The percentage of a tax code on a day: its kind's rate then, else the code's own.
create or replace function saft.fnD406_TaxCodeRate(p_code text, p_day date)
returns numeric language sql stable parallel safe as
$$
    select coalesce(saft.fnD406_VatRate(t.RateKind, p_day), t.TaxPercentage)
    from saft.d406_Dic_TaxCode t where t.TaxCode = p_code
$$;
