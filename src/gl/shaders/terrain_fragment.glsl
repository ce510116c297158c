void main()
{
    vec4 g = texture2D(nmap, gl_TexCoord[0].st);
    float len = g.y; // the baked shading
    vec3 n = g.xyz * 2.0 - 1.0;
    n.y = sqrt(max(1.0 - n.z * n.z - n.x * n.x, 0.0));
    n = normalize(gl_NormalMatrix * n);
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    vec3 specular = s.r * gl_LightSource[0].specular.rgb * len;
    gl_FragColor = fogged(lit_colour(n, len, specular, s.g * 128.0 + 0.125));
}
