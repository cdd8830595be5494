-- Objects the developer-tools test reads, made by the owner as the server files would be.
create function dev_t_over(a integer) returns integer language sql as $$ select a $$;
create function dev_t_over(a text) returns text language sql as $$ select a || 'x' $$;
create function "dev_t_o'q"() returns integer language sql as $$ select 1 $$;
create schema dev_t_other;
create view dev_t_other.dev_t_view as select 1 as unu;
create table dev_t_table (id integer);
create materialized view dev_t_other.dev_t_mat as select 2 as doi with no data;
