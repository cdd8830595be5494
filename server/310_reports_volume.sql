-- Applied again whenever it changes: every statement here can run twice.
-- Rows of a given number and fifteen columns of every common kind, for measuring the report
-- window on big results (the benchmark) and for trying it by hand. It reads no table.
create or replace function qir_rep_VolumTest(Randuri integer default 1000000)
returns table ("Nr" integer, "Partener" varchar, "Cod fiscal" varchar, "Data" date, "Scadenta" date,
               "Valoare" numeric, "TVA" numeric, "Total" numeric, "Achitat" numeric, "Rest" numeric,
               "Cont" varchar, "Explicatie" varchar, "Zile" integer, "Activ" boolean, "Moment" timestamp)
language sql immutable as $$
    select g, ('Partener ' || (g % 9973))::varchar, ('RO' || (1000000 + g % 99991))::varchar,
           date '2024-01-01' + (g % 366), date '2024-01-31' + (g % 366),
           round((g * 37 % 1000000)::numeric / 100, 2), round((g * 37 % 1000000)::numeric * 0.19 / 100, 2),
           round((g * 37 % 1000000)::numeric * 1.19 / 100, 2), round((g * 11 % 500000)::numeric / 100, 2),
           round((g * 37 % 1000000)::numeric * 1.19 / 100 - (g * 11 % 500000)::numeric / 100, 2),
           ('4111.' || (g % 97))::varchar, ('Factura ' || g || ' ș ț')::varchar, g % 120, g % 7 = 0,
           timestamp '2024-01-01 08:00' + (g % 100000) * interval '1 minute'
    from generate_series(1, greatest(coalesce(Randuri, 0), 0)) g
$$;
